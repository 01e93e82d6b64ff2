#include "common/ConversionState.h"

#include <utility>

#include "common/OutputDigest.h"

namespace {
// The conversion this thread works for: a binding only, it holds nothing.
thread_local CConversionState* t_current = nullptr;
}  // namespace

CConversionState::CConversionState(ConversionSettings settings) : m_settings(std::move(settings)) {
    if (!m_settings.processWide) {
        m_settings.console = nullptr;
    }
    // The process's conversion goes on from the process-wide code, as the
    // channel always has; a quiet one starts from its own.
    if (m_settings.processWide) {
        CConversionScope none(nullptr);
        diagnostics.returnCode = com_GetRetrunCode();
    }
}

CConversionState::~CConversionState() {
    // No digest worker outlives its conversion, even one whose record never ended.
    if (digests.workers) digests.workers->Finish();
    std::lock_guard<std::mutex> guard(tree.lock);
    tree.Close();
}

CConversionState* CConversionState::Current() { return t_current; }

ConversionOutcome CConversionState::Outcome() {
    ConversionOutcome outcome;
    {
        std::lock_guard<std::mutex> guard(record.lock);
        for (const OutputFileState& f : record.files)
            if (!f.name.empty()) outcome.files.push_back(f);
        outcome.counted = record.counted;
        outcome.counts = record.counts;
        outcome.cut = record.cut;
    }
    outcome.warnings = diagnostics.warnings.load();
    outcome.lostLogLines = diagnostics.lostTraceLines.load();
    {
        std::lock_guard<std::mutex> guard(diagnostics.lock);
        outcome.warningTexts = diagnostics.keptWarnings;
        outcome.failure = diagnostics.failure;
    }
    outcome.returnCode = diagnostics.returnCode.load();
    return outcome;
}

CConversionScope::CConversionScope(CConversionState* state) : m_previous(t_current) { t_current = state; }
CConversionScope::~CConversionScope() { t_current = m_previous; }

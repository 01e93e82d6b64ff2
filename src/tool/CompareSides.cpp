// The conversions of --compare: each dump side is converted in this process,
// both at once, each on a thread of its own as a quiet conversion (no log, no
// console line: its outcome is its own), with its manifest beside its tree.
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "app/Convert.h"
#include "app/OptionManager.h"
#include "common/ConversionState.h"
#include "common/common.h"
#include "dump/ReadDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"
#include "tool/Compare.h"
#include "tool/ConfigManifest.h"
#include "tool/ToolFiles.h"
#include "tool/ToolReport.h"
#include "tool/ToolSignals.h"
#include "tool/ToolText.h"

namespace {

// Watches one side's conversion: the tool's report (stop requests, the
// input's fingerprint, the configuration sources), without a progress line.
class CSideConversion {
public:
    CSideConversion(CompareSide* side, const std::vector<std::string>& types, bool salvage)
        : m_side(side), m_report(side->input, side->root, false, nullptr) {
        // The conversion's options, as its command line would give them.
        std::vector<std::string> args = {kProgram, "-i", side->input, "-d", side->root, "-nodisp"};
        args.insert(args.end(), types.begin(), types.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_options = COptionManager::Create();
        m_parsed = m_options->AnalyzeOption(static_cast<int>(args.size()), argv.data());
        m_options->SetInputDigestMode(true);
        m_options->SetSalvageMode(salvage);
        m_options->SetOutputDigestMode(true);
        m_report.WatchStopFlag(StopFlag());
        m_report.WatchConfigSources([this](const ConfigFileSource& source) { Take(source); });
        m_input.name = side->input;
        Initialyze(&m_libs);
        m_libs.zlib->IsLibraryLoad();
    }
    ~CSideConversion() { Finalyze(&m_libs); }

    // On the side's own thread. What a failed conversion says goes to messages.
    void Run() {
        // Nothing thrown may end the process from a thread of its own.
        try {
            m_side->exitStatus = Convert();
        } catch (...) {
            m_side->exitStatus = Say(kExitFailed, std::string(kProgram) + ": " + LibraryMessage(RC_NO_MEMORY) + "\n");
        }
        m_side->damageKnown = m_counted;
    }
    const std::string& Messages() const { return m_messages; }

private:
    int Convert() {
        if (!m_parsed) return Say(kExitTrouble, std::string(kProgram) + ": the conversion's options were refused\n");
        const std::string& root = m_side->root;
        int err = 0;
        if (!MakeDirectories(root, &err))
            return Say(kExitFailed, std::string(kProgram) + ": " + LibraryMessage(RC_MAKE_DIRECTORY) + ": " +
                                        Shown(root) + ": " + std::strerror(err) + "\n");
        COutputDirectoryLock lock;
        if (lock.Take(root.c_str()) == COutputDirectoryLock::State::Busy)
            return Say(kExitTrouble,
                       std::string(kProgram) + ": -d " + Shown(root) + ": " + kOutputDirectoryInUse + "\n");
        const std::string manifest = AbsoluteName((root + "/" + kCompareManifestName).c_str());
        if (!m_manifest.Open(manifest))
            return Say(kExitFailed,
                       std::string(kProgram) + ": --manifest " + Shown(manifest) + ": " + std::strerror(errno) + "\n");
        ConversionSettings settings;
        settings.processWide = false;
        settings.observer = &m_report;
        ConversionOutcome outcome;
        std::unique_ptr<CReadDump> checkedInput;
        bool ok = CheckStream(&checkedInput, &outcome);
        if (ok) {
            try {
                ok = RunConversion(*m_options, &m_libs, settings, &outcome, &lock, &checkedInput,
                                   {CallerFile{manifest, "manifest"}});
            } catch (const std::bad_alloc&) {
                ok = false;
                outcome.returnCode = RC_NO_MEMORY;
            }
        }
        std::vector<std::pair<std::string, std::string>> failures;
        if (m_manifest.IsOpen() && !m_manifest.Close())
            failures.push_back({manifest, std::strerror(m_manifest.Error() != 0 ? m_manifest.Error() : EIO)});
        if (StopSignal() != 0) return kExitSignalBase + StopSignal();
        const CToolReport::Summary summary = m_report.Collect(outcome, "");
        m_counted = summary.counted;
        if (!ok) {
            std::string lines = ErrorLine(outcome.returnCode, outcome.failure, m_side->input);
            // A temporary tree is removed: only a kept one is left incomplete.
            if (m_side->kept && !(summary.directories.empty() && summary.failed.empty()))
                lines += IncompleteTreeLine(root) + "\n";
            if (!m_options->GetSalvageMode()) lines += SalvageHint(outcome.returnCode, summary.cut);
            return Say(outcome.returnCode == RC_ILLEGAL_OPTION ? kExitTrouble : kExitFailed, lines);
        }
        TakeDamage(summary, failures);
        ListSideFiles(m_side);
        TakeSideDigests(outcome.files, m_side);
        // A source whose file is not there as the source tells it is none of this tree's.
        for (auto it = m_side->sources.begin(); it != m_side->sources.end();)
            it = SourceStandsInTree(root, it->second) ? std::next(it) : m_side->sources.erase(it);
        m_side->manifest = manifest;
        return summary.Damaged() || !failures.empty() ? kExitIncomplete : kExitOk;
    }

    // A stream's header is waited for and checked before the conversion, as
    // kelvotool's own conversion does; the split reads on from the bytes kept.
    bool CheckStream(std::unique_ptr<CReadDump>* checkedInput, ConversionOutcome* outcome) {
        const char* input = m_options->GetCGIDumpFileName();
        if (!IsStreamInput(input)) return true;
        int model = -1;
        return CheckDumpHeader(input, &m_report, false, &model, checkedInput, outcome);
    }

    // What the conversion names as damaged, in the words of its report.
    void TakeDamage(const CToolReport::Summary& summary,
                    const std::vector<std::pair<std::string, std::string>>& failures) {
        if (summary.counted && summary.counts.model != 0) m_side->model = summary.counts.model;
        for (const OutputFileState& f : summary.files) {
            if (f.kind != OutputKind::DumpFile || (f.failed && f.dump.type.empty())) continue;
            for (const std::string& d : DumpFileLacks(f)) m_side->damage[f.name].push_back(d);
        }
        if (summary.cut.cut) m_side->otherDamage.push_back("the system dump is cut off inside a record");
        for (const ContainerLack& lack : summary.container) m_side->otherDamage.push_back(lack.text);
        for (const OutputFileState& f : summary.failed)
            m_side->otherDamage.push_back(f.name + ": could not be written: " + FailureReason(f));
        for (const auto& f : failures) m_side->otherDamage.push_back(f.first + ": could not be written: " + f.second);
        if (summary.Damaged() && m_side->damage.empty() && m_side->otherDamage.empty())
            m_side->otherDamage.push_back("its conversion delivered less than the dump holds (exit status 3)");
    }

    void Take(const ConfigFileSource& source) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_inputKnown) {
            // The configuration pass begins after the split: the input is known whole.
            m_inputKnown = true;
            m_input.fingerprint = m_report.Fingerprint();
        }
        if (m_manifest.IsOpen()) m_manifest.Write(ManifestLine(source, &m_input) + "\n");
        m_side->sources[source.name] = source;  // the last of a name counts
    }

    int Say(int status, const std::string& line) {
        m_messages += line;
        return status;
    }

    CompareSide* m_side;
    CToolReport m_report;
    std::unique_ptr<COptionManager> m_options;
    bool m_parsed = false;
    ExtLibraryInfo m_libs;
    std::mutex m_lock;  // the sources and the manifest
    CManifestFile m_manifest;
    ManifestInput m_input;
    bool m_inputKnown = false;
    bool m_counted = false;
    std::string m_messages;
};

}  // namespace

void ConvertDumpSides(CompareSide* sides, size_t count, const std::vector<std::string>& types, bool salvage,
                      std::vector<std::string>* messages) {
    std::vector<std::unique_ptr<CSideConversion>> conversions;
    for (size_t s = 0; s < count; ++s)
        conversions.push_back(sides[s].isDump ? std::make_unique<CSideConversion>(&sides[s], types, salvage) : nullptr);
    std::vector<std::thread> threads;
    for (auto& c : conversions)
        if (c) threads.emplace_back([&c] { c->Run(); });
    for (std::thread& t : threads) t.join();
    messages->assign(count, std::string());
    for (size_t s = 0; s < count; ++s)
        if (conversions[s]) (*messages)[s] = conversions[s]->Messages();
}

/*
 * Sets up a private output tree, points the trace log and console at places a test can read, and
 * runs one extractor over the SM dumps written there. The constructor must come first, since it
 * creates the directories and options that AddSm and Exec use. Console text and trace settings are
 * shared by the whole process, so only one ConfigRun should live at a time.
 */
#include "ConfigRun.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/ConversionState.h"
#include "common/common.h"

namespace kelvotest {

namespace {
std::string g_console;
void CaptureConsole(ConsoleLine, const char* message) { g_console += message; }
}  // namespace

ConfigRun::ConfigRun(unsigned optionWord, bool makeDumpDirectory) : m_dir("cfg") {
    const std::string root = m_dir / "dkc200";
    m_dumpDir = root + "/dump";
    m_configDir = root + "/config";
    m_logPath = m_dir / "trace.log";
    mkdir(root.c_str(), 0777);
    if (makeDumpDirectory) mkdir(m_dumpDir.c_str(), 0777);
    mkdir(m_configDir.c_str(), 0777);
    m_options = COptionManager::Create();
    m_options->SetAnalyzeOption("", m_dir.path().c_str(), optionWord, "", "");
    com_SetOutputTraceFileName(m_logPath.c_str());
    com_ResetTraceFirstWrite();
    com_SetOutputTraceMode(true);
    g_console.clear();
    com_SetConsoleSink(&CaptureConsole);
}

ConfigRun::~ConfigRun() {
    com_SetOutputTraceMode(false);
    com_SetConsoleSink(nullptr);
}

void ConfigRun::AddSm(const std::string& name, const Bytes& image) const { WriteFileBytes(DumpPath(name), image); }

bool ConfigRun::Exec(int model, CConversionObserver* observer) {
    ConversionSettings settings;
    settings.observer = observer;
    settings.console = [](ConsoleLine kind, const char* message) { CaptureConsole(kind, message); };
    CConversionState state(settings);
    // Without an observer nothing is bound. The scope is declared after the state it points to, so
    // it ends first.
    CConversionScope bound(observer != nullptr ? &state : nullptr);
    m_extractor = CExtractConfig::Create(m_options.get(), model);
    // After this return there is no extractor, and Extractor() must not be called.
    if (!m_extractor) return false;
    return m_extractor->Exec();
}

std::vector<std::string> ConfigRun::ConfigFiles() const {
    std::vector<std::string> names;
    for (const FileNameList& f : com_SearchFile(m_configDir.c_str(), "*")) names.push_back(f.name);
    return names;
}

std::string ConfigRun::Log() const { return FileExists(m_logPath) ? ReadTextFile(m_logPath) : std::string(); }

int ConfigRun::CountLog(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    // Resuming at at + 1 counts overlapping hits too: "aa" occurs twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

const std::string& ConfigRun::Console() const { return g_console; }

}  // namespace kelvotest

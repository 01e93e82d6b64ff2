// One pass-2 run in a private output directory: SM dump files in, extractor
// run, configuration files, console messages and log lines out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "SmImageBuilder.h"
#include "app/OptionManager.h"
#include "config/ExtractConfig.h"

namespace kelvotest {

constexpr unsigned kWordSmWithConfig = 0x2 | 0x10000;

class ConfigRun {
public:
    explicit ConfigRun(unsigned optionWord = kWordSmWithConfig, bool makeDumpDirectory = true);
    ~ConfigRun();
    ConfigRun(const ConfigRun&) = delete;
    ConfigRun& operator=(const ConfigRun&) = delete;

    void AddSm(const std::string& name, const Bytes& image) const;
    void AddSm(const std::string& name, const SmImageBuilder& b) const { AddSm(name, b.Build()); }

    // Creates the model's extractor and runs it; the extractor is kept for
    // inspection. Returns Exec's result. observer (may be null): the pass runs
    // as part of a conversion it watches (which records no outputs).
    bool Exec(int model, CConversionObserver* observer = nullptr);
    CExtractConfig& Extractor() { return *m_extractor; }

    std::string ConfigPath(const std::string& name) const { return m_configDir + "/" + name; }
    std::string DumpPath(const std::string& name) const { return m_dumpDir + "/" + name; }
    Bytes Config(const std::string& name) const { return ReadFileBytes(ConfigPath(name)); }
    bool HasConfig(const std::string& name) const { return FileExists(ConfigPath(name)); }
    std::vector<std::string> ConfigFiles() const;  // sorted plain files
    std::string Log() const;
    int CountLog(const std::string& text) const;
    const std::string& Console() const;

private:
    TempDir m_dir;
    std::string m_dumpDir;
    std::string m_configDir;
    std::string m_logPath;
    std::unique_ptr<COptionManager> m_options;
    std::unique_ptr<CExtractConfig> m_extractor;
};

// Bytes [from, from + n) of v.
inline Bytes Slice(const Bytes& v, size_t from, size_t n) {
    return Bytes(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace kelvotest

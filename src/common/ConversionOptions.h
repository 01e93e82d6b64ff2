// What one conversion was asked to do, as the passes read it. The application
// (src/app/OptionManager) fills it from the API's option word or a command line.
#pragma once

#include <cstdint>
#include <string>

class CConversionOptions {
public:
    // Flag bits: options given and dump types selected.
    static constexpr uint64_t FLAG_INPUT = 0x1;
    static constexpr uint64_t FLAG_OUTDIR = 0x2;
    static constexpr uint64_t FLAG_COMPRESS = 0x4;
    static constexpr uint64_t FLAG_NODISP = 0x8;
    static constexpr uint64_t FLAG_LOG = 0x10;
    static constexpr uint64_t FLAG_GUM = 0x20;
    static constexpr uint64_t FLAG_SM = 0x40;
    static constexpr uint64_t FLAG_PM = 0x80;
    static constexpr uint64_t FLAG_LM = 0x100;
    static constexpr uint64_t FLAG_SYS = 0x200;
    static constexpr uint64_t FLAG_LCP = 0x400;
    static constexpr uint64_t FLAG_SAS = 0x800;
    static constexpr uint64_t FLAG_WCHK1 = 0x1000;
    static constexpr uint64_t FLAG_RAPID = 0x2000;
    static constexpr uint64_t FLAG_DUMP_TYPES = 0x3FE0;

    const char* GetCGIDumpFileName() const { return m_dumpFile.c_str(); }
    const char* GetOutputDirectory() const { return m_outputDirectory.c_str(); }
    bool GetCompressMode() const { return m_compressMode; }
    const char* GetCompressFileName() const { return m_compressFile.c_str(); }
    bool GetDisplayMessageMode() const { return m_displayMode; }
    bool GetTraceOutMode() const { return m_traceMode; }
    const char* GetTraceOutFileName() const { return m_traceFile.c_str(); }
    bool GetConfigFileExtractMode() const { return m_configExtract; }
    uint64_t GetFlags() const { return m_flags; }

    bool IsConvertDumpGUM() const { return (m_flags & FLAG_GUM) != 0; }
    bool IsConvertDumpSM(unsigned int smNumber) const {
        if (m_restrictedSM) return smNumber == 0x01 || smNumber == 0x0E;
        return (m_flags & FLAG_SM) != 0;
    }
    bool IsConvertDumpPM() const { return (m_flags & FLAG_PM) != 0; }
    bool IsConvertDumpLM() const { return (m_flags & FLAG_LM) != 0; }
    bool IsConvertDumpSYS() const { return (m_flags & FLAG_SYS) != 0; }
    bool IsConvertDumpLCP() const { return (m_flags & FLAG_LCP) != 0; }
    bool IsConvertDumpSAS() const { return (m_flags & FLAG_SAS) != 0; }
    bool IsConvertDumpWCHK1() const { return (m_flags & FLAG_WCHK1) != 0; }
    bool IsConvertDumpRapid() const { return (m_flags & FLAG_RAPID) != 0; }

protected:
    CConversionOptions() = default;
    ~CConversionOptions() = default;

    uint64_t m_flags = 0;
    // Whole, never cut: a path too long for the output tree is refused once,
    // before the conversion starts.
    std::string m_dumpFile;
    std::string m_outputDirectory = ".";
    bool m_compressMode = false;
    std::string m_compressFile;
    bool m_displayMode = true;
    bool m_traceMode = false;
    std::string m_traceFile;
    bool m_configExtract = true;
    bool m_restrictedSM = false;
};

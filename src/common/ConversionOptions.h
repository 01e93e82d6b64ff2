// What one conversion was asked to do, as the passes read it. The application
// (src/app/OptionManager) fills it from the API's option word or a command line.
#pragma once

#include <cstdint>
#include <string>

#include "common/DumpTypes.h"

class CConversionOptions {
public:
    // Flag bits of the options given; the dump types' own follow them (DumpTypes.h).
    static constexpr uint64_t FLAG_INPUT = 0x1;
    static constexpr uint64_t FLAG_OUTDIR = 0x2;
    static constexpr uint64_t FLAG_COMPRESS = 0x4;
    static constexpr uint64_t FLAG_NODISP = 0x8;
    static constexpr uint64_t FLAG_LOG = 0x10;
    static constexpr uint64_t FLAG_DUMP_TYPES = DumpTypeFlags();
    static_assert((FLAG_DUMP_TYPES & (FLAG_INPUT | FLAG_OUTDIR | FLAG_COMPRESS | FLAG_NODISP | FLAG_LOG)) == 0,
                  "a dump type's flag bit is one of an option's");

    const char* GetCGIDumpFileName() const { return m_dumpFile.c_str(); }
    const char* GetOutputDirectory() const { return m_outputDirectory.c_str(); }
    bool GetCompressMode() const { return m_compressMode; }
    const char* GetCompressFileName() const { return m_compressFile.c_str(); }
    bool GetDisplayMessageMode() const { return m_displayMode; }
    bool GetTraceOutMode() const { return m_traceMode; }
    const char* GetTraceOutFileName() const { return m_traceFile.c_str(); }
    bool GetConfigFileExtractMode() const { return m_configExtract; }
    // Salvage (a front end's choice, never the API's): where a data header
    // cannot be read, the split searches on for the next record that reads as
    // valid instead of stopping, and a cut ends the input as at its end.
    bool GetSalvageMode() const { return m_salvage; }
    // The input's size and SHA-256, taken while the split reads it (a front
    // end's choice, never the API's, which cannot report it).
    bool GetInputDigestMode() const { return m_inputDigest; }
    // The SHA-256 of each 1 MiB piece of every output file (dump and
    // configuration files), taken beside the writers as they write (a front
    // end's choice, never the API's): for a reader that would otherwise read
    // the files back to compare them. Off by default: off, no digest thread
    // is started and nothing is read back.
    bool GetOutputDigestMode() const { return m_outputDigest; }
    void SetOutputDigestMode(bool on) { m_outputDigest = on; }
    uint64_t GetFlags() const { return m_flags; }

    // Whether the records of a dump type are converted; the SM dumps by their
    // number (A0), which the restricted SM mode narrows to 0x01 and 0x0E.
    bool IsConvertDump(const DumpTypeRow& type, unsigned int number) const {
        if (m_restrictedSM && &type == &kDumpTypes[kSM]) return number == 0x01 || number == 0x0E;
        return (m_flags & type.flag) != 0;
    }
    bool IsConvertDumpGUM() const { return Converts<DumpTypeIndex("GUM")>(); }
    bool IsConvertDumpSM(unsigned int smNumber) const { return Converts<kSM>(smNumber); }
    bool IsConvertDumpPM() const { return Converts<DumpTypeIndex("PM")>(); }
    bool IsConvertDumpLM() const { return Converts<DumpTypeIndex("LM")>(); }
    bool IsConvertDumpSYS() const { return Converts<DumpTypeIndex("SYS")>(); }
    bool IsConvertDumpLCP() const { return Converts<DumpTypeIndex("LCP")>(); }
    bool IsConvertDumpSAS() const { return Converts<DumpTypeIndex("SAS")>(); }
    bool IsConvertDumpWCHK1() const { return Converts<DumpTypeIndex("WCHK1")>(); }
    bool IsConvertDumpRapid() const { return Converts<DumpTypeIndex("Rapid")>(); }

protected:
    static constexpr size_t kSM = DumpTypeIndex("SM");
    template <size_t kType>
    bool Converts(unsigned int number = 0) const {
        return IsConvertDump(kDumpTypes[kType], number);
    }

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
    bool m_salvage = false;
    bool m_inputDigest = false;
    bool m_outputDigest = false;
};

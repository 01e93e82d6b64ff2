#include "app/OptionManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/version.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

namespace {

using OptionWord = COptionManager::OptionWord;
using OptionValue = COptionManager::OptionValue;

// The dump types' options stand between -c and -nodisp, in the order of their rows.
std::vector<OptionWord> MakeOptionWords() {
    std::vector<OptionWord> words = {
        {"-i", OptionValue::File, COptionManager::FLAG_INPUT},
        {"-d", OptionValue::Directory, COptionManager::FLAG_OUTDIR},
        {"-c", OptionValue::File, COptionManager::FLAG_COMPRESS},
    };
    for (const DumpTypeRow& type : kDumpTypes) words.push_back({type.option, OptionValue::None, type.flag});
    words.push_back({"-nodisp", OptionValue::None, COptionManager::FLAG_NODISP});
    words.push_back({"-log", OptionValue::File, COptionManager::FLAG_LOG});
    return words;
}

// The option word's bits are the public ones of kelvo.h.
constexpr unsigned ApiBit(const char* type) { return kDumpTypes[DumpTypeIndex(type)].apiBit; }
static_assert(ApiBit("GUM") == KELVO_OPT_GUM, "the GUM row's API bit is KELVO_OPT_GUM");
static_assert(ApiBit("SM") == KELVO_OPT_SM, "the SM row's API bit is KELVO_OPT_SM");
static_assert(ApiBit("PM") == KELVO_OPT_PM, "the PM row's API bit is KELVO_OPT_PM");
static_assert(ApiBit("LM") == KELVO_OPT_LM, "the LM row's API bit is KELVO_OPT_LM");
static_assert(ApiBit("SYS") == KELVO_OPT_SYS, "the SYS row's API bit is KELVO_OPT_SYS");
static_assert(ApiBit("LCP") == KELVO_OPT_LCP, "the LCP row's API bit is KELVO_OPT_LCP");
static_assert(ApiBit("SAS") == KELVO_OPT_SAS, "the SAS row's API bit is KELVO_OPT_SAS");
static_assert(ApiBit("WCHK1") == KELVO_OPT_WCHK1, "the WCHK1 row's API bit is KELVO_OPT_WCHK1");
static_assert(ApiBit("Rapid") == KELVO_OPT_RAPID, "the Rapid row's API bit is KELVO_OPT_RAPID");
constexpr bool ApiBitsApart() {
    for (const DumpTypeRow& type : kDumpTypes)
        if ((type.apiBit & (KELVO_OPT_SM_RESTRICTED | KELVO_OPT_CONFIG | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE)) != 0)
            return false;
    return true;
}
static_assert(ApiBitsApart(), "no dump type's API bit is one of the option word's other bits");

// Building a std::string from a null pointer is undefined, so a null name from the caller becomes
// an empty one here.
std::string Name(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

const std::vector<COptionManager::OptionWord>& COptionManager::OptionWords() {
    static const std::vector<OptionWord> kWords = MakeOptionWords();
    return kWords;
}

const COptionManager::OptionWord* COptionManager::FindOption(const char* arg) {
    const size_t len = std::strlen(arg);
    for (const OptionWord& candidate : OptionWords())
        if (std::strncmp(arg, candidate.name, len) == 0 && len <= std::strlen(candidate.name)) return &candidate;
    return nullptr;
}

// The constructor is private, which std::make_unique could not reach; hence the plain new, owned
// by the returned pointer at once.
std::unique_ptr<COptionManager> COptionManager::Create() {
    return std::unique_ptr<COptionManager>(new COptionManager());
}

COptionManager::COptionManager() = default;

void COptionManager::SetAnalyzeOption(const char* dumpFile, const char* outputDirectory, unsigned int optionWord,
                                      const char* compressFile, const char* traceFile) {
    m_dumpFile = Name(dumpFile);
    // No directory means the current one, as on the command line: never the root.
    m_outputDirectory = outputDirectory != nullptr && outputDirectory[0] != '\0' ? outputDirectory : ".";
    for (const DumpTypeRow& type : kDumpTypes)
        if (optionWord & type.apiBit) m_flags |= type.flag;
    m_restrictedSM = (optionWord & KELVO_OPT_SM_RESTRICTED) != 0;
    if (m_restrictedSM) m_flags |= kDumpTypes[kSM].flag;
    m_configExtract = (optionWord & KELVO_OPT_CONFIG) != 0;
    if (optionWord & KELVO_OPT_COMPRESS) {
        m_compressMode = true;
        m_compressFile = Name(compressFile);
    }
    if (optionWord & KELVO_OPT_TRACE) {
        m_traceMode = true;
        m_traceFile = Name(traceFile);
    }
    m_displayMode = false;
    com_SetDisplayMessageMode(false);
}

bool COptionManager::Refuse(const char* arg, Refusal::Reason reason, const OptionWord* option) {
    com_DisplayMessage("%s: %s", arg, com_GetErrorMessage(RC_ILLEGAL_OPTION));
    m_refusal.reason = reason;
    m_refusal.argument = arg;
    m_refusal.option = option;
    return false;
}

bool COptionManager::AnalyzeOption(int argc, char** argv) {
    if (!AnalyzeArguments(argc > 1 ? argc - 1 : 0, argv + 1)) return false;
    SelectDumpTypesIfNone(FLAG_DUMP_TYPES);
    return CheckInputGiven();
}

bool COptionManager::AnalyzeArguments(int count, char** args) {
    m_refusal = Refusal();
    int index = 0;
    while (index < count) {
        const char* arg = args[index];
        const OptionWord* row = FindOption(arg);
        if (row == nullptr) return Refuse(arg, Refusal::Reason::NoOption, nullptr);
        if ((m_flags & row->flag) != 0) return Refuse(arg, Refusal::Reason::Twice, row);
        const bool takesValue = row->value != OptionValue::None;
        // A value option never takes the next option as its value: "-d -nodisp"
        // is a forgotten directory, not a directory named -nodisp.
        const char* value = takesValue && index + 1 < count ? args[index + 1] : nullptr;
        if (takesValue && (value == nullptr || (value[0] == '-' && value[1] != '\0'))) {
            m_refusal.valueGiven = value != nullptr;
            m_refusal.value = Name(value);
            return Refuse(arg, Refusal::Reason::NoValue, row);
        }
        if (value != nullptr) m_refusal.value = value;
        if (row->flag == FLAG_INPUT) {
            m_dumpFile = std::strcmp(value, "-") == 0 ? kStandardInput : value;
            m_inputName = value;
        } else if (row->flag == FLAG_OUTDIR) {
            // An empty name is no directory (not the current one by chance).
            if (value[0] == '\0') return Refuse(arg, Refusal::Reason::EmptyDirectory, row);
            m_outputDirectory = value;
        } else if ((row->flag == FLAG_COMPRESS || row->flag == FLAG_LOG) && std::strcmp(value, "-") == 0) {
            // Standard output carries the report, not a file of the conversion.
            return Refuse(arg, Refusal::Reason::StandardOutput, row);
        } else if (row->flag == FLAG_COMPRESS || row->flag == FLAG_LOG) {
            // The absolute name, also below a directory that is made later
            // (a log below an output directory that does not exist yet).
            const std::string absolute = AbsoluteName(value);
            if (absolute.empty()) return Refuse(arg, Refusal::Reason::NotAFile, row);
            if (row->flag == FLAG_COMPRESS) {
                m_compressMode = true;
                m_compressFile = absolute;
            } else {
                m_traceMode = true;
                m_traceFile = absolute;
            }
        } else if (row->flag == FLAG_NODISP) {
            m_displayMode = false;
        }
        m_flags |= row->flag;
        index += takesValue ? 2 : 1;
    }
    m_refusal = Refusal();
    return true;
}

void COptionManager::SelectDumpTypesIfNone(uint64_t types) {
    if ((m_flags & FLAG_DUMP_TYPES) == 0) m_flags |= types & FLAG_DUMP_TYPES;
}

bool COptionManager::CheckInputGiven() {
    if ((m_flags & FLAG_INPUT) != 0) return true;
    com_DisplayMessage("-i: %s", com_GetErrorMessage(RC_ESSENTIAL_OPTION));
    m_refusal = Refusal();
    m_refusal.reason = Refusal::Reason::NoInput;
    m_refusal.argument = "-i";
    m_refusal.option = &OptionWords().front();
    return false;
}

void COptionManager::TakeInputOperand(const char* name) {
    m_dumpFile = std::strcmp(name, "-") == 0 ? kStandardInput : name;
    m_inputName = name;
    m_flags |= FLAG_INPUT;
}

void COptionManager::DisplayUsage(ExtLibraryInfo* libs, FILE* out, const UsageAdditions* more) {
    // Around the dump types' synopsis line and their options' lines.
    static const char* const kUsageHead[] = {
        "",
        "Usage",
        "    kelvotool -i <system_dump_file>",
        "               [ -d <output_directory> ]",
    };
    static const char* const kUsageSynopsisEnd[] = {
        "               [ -nodisp ]",
        "               [ -log <execution_log_file> ]",
    };
    static const char* const kUsageInput[] = {
        "",
        "Options",
        "    -i <system_dump_file>",
        "            Specify the file (system dump file) to convert.",
    };
    static const char* const kUsageOutput[] = {
        "",
        "    -d <output_directory>",
        "            Specify the output directory.",
        "            If this option is omitted, the file is outputted into the current",
        "            directory.",
        "",
    };
    static const char* const kUsageTail[] = {
        "",
        "    -nodisp",
        "            The message is not displayed to a screen.",
        "",
        "    -log <execution_log_file>",
        "            Specify the file name to record execution log.",
        "            This file is for analysis.",
        "            If this option is omitted, the execution log is not recorded to",
        "            the file.",
        "",
    };
    const UsageAdditions none;
    if (more == nullptr) more = &none;
    const auto lines = [out](const auto& text) {
        for (const char* line : text) std::fprintf(out, "%s\n", line);
    };
    const char* zlibVersion = (libs != nullptr && libs->zlib) ? libs->zlib->GetVersion() : "---";
    std::fprintf(out, "%s %s\n", kKelvoToolName, kKelvoVersion);
    std::fprintf(out, "%s %s\n", "zlib Library Version", zlibVersion);
    lines(kUsageHead);
    std::fprintf(out, "               [ ");
    for (const DumpTypeRow& type : kDumpTypes) std::fprintf(out, "[ %s ] ", type.option);
    std::fprintf(out, "]\n");
    lines(kUsageSynopsisEnd);
    lines(more->synopsis);
    lines(kUsageInput);
    lines(more->input);
    lines(kUsageOutput);
    for (const DumpTypeRow& type : kDumpTypes) std::fprintf(out, "    %s\n            %s\n", type.option, type.usage);
    lines(kUsageTail);
    lines(more->options);
}

#include "OptionManager.h"
#include "../common/TreeNames.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../extlib/ExtLib.h"
#include "../extlib/ExtLib_zlib.h"
#include "kelvo.h"
#include "version.h"

namespace {

struct OptionRow {
    const char* name;
    uint64_t flag;
    bool takesValue;
};

// Order matters: an argument is the first name it equals or begins; the
// dump types' options stand between -c and -nodisp, in the order of their rows.
constexpr OptionRow kLeadingOptions[] = {
    {"-i", COptionManager::FLAG_INPUT, true},
    {"-d", COptionManager::FLAG_OUTDIR, true},
    {"-c", COptionManager::FLAG_COMPRESS, true},
};
constexpr OptionRow kTrailingOptions[] = {
    {"-nodisp", COptionManager::FLAG_NODISP, false},
    {"-log", COptionManager::FLAG_LOG, true},
};

// The first option the argument equals or begins (the argument's characters
// compared with as many of the name's); null when none.
const OptionRow* FindOption(const char* arg) {
    static const auto kOptions = [] {
        std::array<OptionRow, std::size(kLeadingOptions) + std::size(kDumpTypes) + std::size(kTrailingOptions)> all{};
        size_t n = 0;
        for (const OptionRow& row : kLeadingOptions) all[n++] = row;
        for (const DumpTypeRow& type : kDumpTypes) all[n++] = OptionRow{type.option, type.flag, false};
        for (const OptionRow& row : kTrailingOptions) all[n++] = row;
        return all;
    }();
    const size_t len = std::strlen(arg);
    for (const OptionRow& candidate : kOptions)
        if (std::strncmp(arg, candidate.name, len) == 0 && len <= std::strlen(candidate.name)) return &candidate;
    return nullptr;
}

// Double-dash names that take no mode of their own.
constexpr const char* kOtherLongOptions[] = {"--json", "--salvage", "--manifest", "--explain", "--compare", "--"};

// A value refused because it begins with a dash: when it names no option, it
// may be a file of that name, and how to give one is told.
std::string DashHint(const char* value);

struct LongOptionRow {
    const char* name;
    COptionManager::ToolMode mode;
};
constexpr LongOptionRow kLongOptionTable[] = {
    {"--help", COptionManager::ToolMode::Help},
    {"--version", COptionManager::ToolMode::Version},
    {"--list", COptionManager::ToolMode::List},
    {"--verify", COptionManager::ToolMode::Verify},
};
std::string DashHint(const char* value) {
    if (value == nullptr || value[0] != '-' || value[1] == '\0' || FindOption(value) != nullptr ||
        std::strcmp(value, "-h") == 0)
        return std::string();
    for (const LongOptionRow& row : kLongOptionTable)
        if (std::strcmp(value, row.name) == 0) return std::string();
    for (const char* name : kOtherLongOptions)
        if (std::strcmp(value, name) == 0) return std::string();
    return std::string("; a file of that name is given as ./") + value;
}

// Options that write something, which the reading modes refuse.
constexpr uint64_t kWritingOptions =
    COptionManager::FLAG_OUTDIR | COptionManager::FLAG_COMPRESS | COptionManager::FLAG_LOG;

// What the value of an option is called in a message.
const char* ValueName(uint64_t flag) {
    return flag == COptionManager::FLAG_OUTDIR ? "a directory name" : "a file name";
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

std::string Name(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

std::vector<COptionManager::OptionWord> COptionManager::OptionWords() {
    std::vector<OptionWord> words;
    auto single = [&words](const OptionRow& row) {
        const OptionValue value = !row.takesValue           ? OptionValue::None
                                  : row.flag == FLAG_OUTDIR ? OptionValue::Directory
                                                            : OptionValue::File;
        words.push_back({row.name, value});
    };
    for (const OptionRow& row : kLeadingOptions) single(row);
    for (const DumpTypeRow& type : kDumpTypes) single(OptionRow{type.option, type.flag, false});
    for (const OptionRow& row : kTrailingOptions) single(row);
    // Taken whole only.
    words.push_back({"--json", OptionValue::None});
    words.push_back({"--salvage", OptionValue::None});
    words.push_back({"--manifest", OptionValue::File});
    words.push_back({"--explain", OptionValue::ConfigName});
    words.push_back({"--compare", OptionValue::TwoPaths});
    words.push_back({"--batch", OptionValue::File});
    words.push_back({"-j", OptionValue::Number});
    words.push_back({"--share", OptionValue::Number});
    for (const LongOptionRow& row : kLongOptionTable) words.push_back({row.name, OptionValue::None});
    words.push_back({"-h", OptionValue::None});
    return words;
}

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

bool COptionManager::Refuse(const char* arg, std::string problem) {
    com_DisplayMessage("%s: %s", arg, com_GetErrorMessage(RC_ILLEGAL_OPTION));
    m_usageProblem = std::move(problem);
    return false;
}

bool COptionManager::AnalyzeOption(int argc, char** argv) {
    int index = 1;
    m_usageProblem.clear();
    // kelvotool's reports name the input by its fingerprint.
    m_inputDigest = true;
    while (index < argc) {
        const char* arg = argv[index];
        const size_t len = std::strlen(arg);
        if (std::strcmp(arg, "--json") == 0) {
            if (m_json) return Refuse(arg, "--json given twice");
            m_json = true;
            ++index;
            continue;
        }
        if (std::strcmp(arg, "--salvage") == 0) {
            if (m_salvage) return Refuse(arg, "--salvage given twice");
            m_salvage = true;
            ++index;
            continue;
        }
        if (std::strcmp(arg, "--manifest") == 0 || std::strcmp(arg, "--explain") == 0) {
            const bool manifest = arg[2] == 'm';
            std::string* target = manifest ? &m_manifestFile : &m_explainName;
            if (!target->empty()) return Refuse(arg, std::string(arg) + " given twice");
            // As for the value options: never the next option.
            const char* value = index + 1 < argc ? argv[index + 1] : nullptr;
            const char* wanted = manifest ? "a file name" : "the name of a configuration file";
            if (value == nullptr || value[0] == '\0' || (value[0] == '-' && value[1] != '\0'))
                return Refuse(arg, std::string(arg) + " needs " + wanted +
                                       (value != nullptr && value[0] != '\0'
                                            ? std::string(" (found the option '") + value + "')" + DashHint(value)
                                            : ""));
            if (manifest && std::strcmp(value, "-") == 0)
                return Refuse(arg, "--manifest needs a file name ('-' is not one: standard output is not written to)");
            *target = manifest ? AbsoluteName(value) : std::string(value);
            if (target->empty()) return Refuse(arg, std::string(arg) + ": '" + value + "' does not name a file");
            index += 2;
            continue;
        }
        if (std::strcmp(arg, "--compare") == 0) {
            if (m_toolMode != ToolMode::Convert) return Refuse(arg, "--compare given twice or with another mode");
            for (int side = 0; side < 2; ++side) {
                const char* value = index + 1 + side < argc ? argv[index + 1 + side] : nullptr;
                // "-" is standard input; no other option is taken as a side.
                if (value == nullptr || value[0] == '\0' || (value[0] == '-' && value[1] != '\0'))
                    return Refuse(arg, "--compare needs two system dumps or output directories" +
                                           (value != nullptr && value[0] != '\0'
                                                ? std::string(" (found the option '") + value + "')" + DashHint(value)
                                                : std::string()));
                m_compareSides[side] = value;
            }
            m_toolMode = ToolMode::Compare;
            index += 3;
            continue;
        }
        if (std::strcmp(arg, "--batch") == 0 || std::strcmp(arg, "-j") == 0 || std::strcmp(arg, "--share") == 0) {
            if (!BatchOption(arg, index + 1 < argc ? argv[index + 1] : nullptr)) return false;
            index += 2;
            continue;
        }
        // The end of the options: what follows is the system dump file, as -i
        // takes it, even when its name begins with a dash.
        if (std::strcmp(arg, "--") == 0) {
            for (int rest = index + 1; rest < argc; ++rest) {
                const char* operand = argv[rest];
                if (m_toolMode == ToolMode::Compare || (m_flags & FLAG_INPUT) != 0)
                    return Refuse(operand, std::string("unexpected argument '") + operand + "' after --" +
                                               (m_toolMode == ToolMode::Compare ? " (--compare takes its two sides)"
                                                                                : " (the system dump file is given)"));
                m_dumpFile = std::strcmp(operand, "-") == 0 ? kStandardInput : operand;
                m_inputName = operand;
                m_flags |= FLAG_INPUT;
            }
            break;
        }
        // A lone dash is no abbreviation of -i: it would take the next argument
        // as the system dump, or make a second -i of a stray "-".
        if (std::strcmp(arg, "-") == 0) return Refuse(arg, "unexpected argument '-'; did you mean -i -?");
        if (len > 2 && arg[0] == '-' && arg[1] == '-') {
            const LongOptionRow* mode = nullptr;
            for (const LongOptionRow& candidate : kLongOptionTable)
                if (std::strcmp(arg, candidate.name) == 0) mode = &candidate;
            const bool reading =
                m_toolMode == ToolMode::List || m_toolMode == ToolMode::Verify || m_toolMode == ToolMode::Compare;
            if (mode == nullptr) return Refuse(arg, std::string("unknown option '") + arg + "'");
            if (reading && (mode->mode == ToolMode::List || mode->mode == ToolMode::Verify))
                return Refuse(arg, m_toolMode == ToolMode::Compare
                                       ? "--compare cannot be given with --list or --verify"
                                       : "--list and --verify cannot be given together, nor either twice");
            m_toolMode = mode->mode;
            // Help and version need nothing else, whatever else stands there.
            if (m_toolMode == ToolMode::Help || m_toolMode == ToolMode::Version) return true;
            ++index;
            continue;
        }
        const OptionRow* row = FindOption(arg);
        // -h begins no option name, so it can be help as everywhere else.
        if (row == nullptr && std::strcmp(arg, "-h") == 0) {
            m_toolMode = ToolMode::Help;
            return true;
        }
        if (row == nullptr) {
            if (arg[0] == '-') return Refuse(arg, std::string("unknown option '") + arg + "'");
            return Refuse(arg, std::string("unexpected argument '") + arg + "'; did you mean -i " + arg + "?");
        }
        if ((m_flags & row->flag) != 0) return Refuse(arg, std::string(row->name) + " given twice");
        // A value option never takes the next option as its value: "-d -nodisp"
        // is a forgotten directory, not a directory named -nodisp.
        const char* value = row->takesValue && index + 1 < argc ? argv[index + 1] : nullptr;
        if (row->takesValue && (value == nullptr || (value[0] == '-' && value[1] != '\0')))
            return Refuse(
                arg,
                std::string(row->name) + " needs " + ValueName(row->flag) +
                    (value != nullptr ? std::string(" (found the option '") + value + "')" + DashHint(value) : ""));
        if (row->flag == FLAG_INPUT) {
            m_dumpFile = std::strcmp(value, "-") == 0 ? kStandardInput : value;
            m_inputName = value;
        } else if (row->flag == FLAG_OUTDIR) {
            // An empty name is no directory (not the current one by chance).
            if (value[0] == '\0') return Refuse(arg, "-d needs a directory name (found an empty one)");
            m_outputDirectory = value;
        } else if ((row->flag == FLAG_COMPRESS || row->flag == FLAG_LOG) && std::strcmp(value, "-") == 0) {
            // Standard output carries the report, not a file of the conversion.
            return Refuse(
                arg, std::string(row->name) + " needs a file name ('-' is not one: standard output is not written to)");
        } else if (row->flag == FLAG_COMPRESS || row->flag == FLAG_LOG) {
            // The absolute name, also below a directory that is made later
            // (a log below an output directory that does not exist yet).
            const std::string absolute = AbsoluteName(value);
            if (absolute.empty()) return Refuse(arg, std::string(row->name) + ": '" + value + "' does not name a file");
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
        index += row->takesValue ? 2 : 1;
    }
    if (m_toolMode == ToolMode::Compare) return CompareOptionsProblem();
    if (m_toolMode == ToolMode::Batch || !m_batchSource.empty() || m_batchJobs != 0 || m_shareCount != 0)
        return BatchOptionsProblem();
    if ((m_toolMode == ToolMode::List || m_toolMode == ToolMode::Verify) && (m_flags & kWritingOptions) != 0) {
        const char* option = (m_flags & FLAG_OUTDIR) != 0 ? "-d" : (m_flags & FLAG_COMPRESS) != 0 ? "-c" : "-log";
        const char* mode = m_toolMode == ToolMode::List ? "--list writes nothing" : "--verify writes nothing";
        com_DisplayMessage("%s: %s\n", option, mode);
        m_usageProblem = std::string(option) + ": " + mode;
        return false;
    }
    const bool reading = m_toolMode == ToolMode::List || m_toolMode == ToolMode::Verify;
    if (reading && (!m_manifestFile.empty() || !m_explainName.empty())) {
        const char* option = !m_manifestFile.empty() ? "--manifest" : "--explain";
        const char* mode = m_toolMode == ToolMode::List ? "--list" : "--verify";
        m_usageProblem = std::string(option) + " cannot be given with " + mode;
        com_DisplayMessage("%s: %s\n", option, m_usageProblem.c_str());
        return false;
    }
    if (m_json && !m_explainName.empty()) {
        m_usageProblem = "--explain cannot be given with --json (--manifest writes the same as JSON)";
        com_DisplayMessage("--explain: %s\n", m_usageProblem.c_str());
        return false;
    }
    // To explain a configuration file only the SM dumps are needed.
    if ((m_flags & FLAG_DUMP_TYPES) == 0) m_flags |= m_explainName.empty() ? FLAG_DUMP_TYPES : kDumpTypes[kSM].flag;
    if (!m_explainName.empty() && !ExplainNameProblem().empty()) {
        m_usageProblem = "--explain " + m_explainName + ": " + ExplainNameProblem();
        com_DisplayMessage("--explain: %s\n", m_usageProblem.c_str());
        return false;
    }
    if ((m_flags & FLAG_INPUT) == 0) {
        com_DisplayMessage("-i: %s", com_GetErrorMessage(RC_ESSENTIAL_OPTION));
        m_usageProblem = "no system dump file given: -i <system_dump_file> is needed";
        return false;
    }
    return true;
}

// The first option given that names the files of one conversion (its input,
// archive, log, manifest or --explain), which the modes that convert several
// dumps each into their own directory do not take; null when none is given.
const char* COptionManager::OneDumpOption() const {
    return (m_flags & FLAG_INPUT) != 0      ? "-i"
           : (m_flags & FLAG_COMPRESS) != 0 ? "-c"
           : (m_flags & FLAG_LOG) != 0      ? "-log"
           : !m_manifestFile.empty()        ? "--manifest"
           : !m_explainName.empty()         ? "--explain"
                                            : nullptr;
}

// --compare converts each side as a conversion would, with its own
// manifest, into its own directory: it takes -d, the dump types and --json.
bool COptionManager::CompareOptionsProblem() {
    const char* option = OneDumpOption();
    if (option != nullptr) {
        m_usageProblem = std::string(option) + " cannot be given with --compare";
        com_DisplayMessage("%s: %s\n", option, m_usageProblem.c_str());
        return false;
    }
    if ((m_flags & FLAG_DUMP_TYPES) == 0) m_flags |= FLAG_DUMP_TYPES;
    return true;
}

namespace {
// A file of the dump tree: named below dkc200/dump, or by a dump file's ending
// (no configuration file ends so).
bool IsDumpFileName(const std::string& name) {
    const std::string leaf = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    for (const char* ending : {".dmp", ".tar", ".tgz"}) {
        const size_t n = std::strlen(ending);
        if (leaf.size() >= n && leaf.compare(leaf.size() - n, n, ending) == 0) return true;
    }
    return name.compare(0, 5, "dump/") == 0 ||
           name.compare(0, std::strlen(KELVO_TREE_DUMP "/"), KELVO_TREE_DUMP "/") == 0 ||
           name.find("/" KELVO_TREE_DUMP "/") != std::string::npos;
}
// A whole number from 1 to limit, digits only; 0 when it is not one.
unsigned PositiveNumber(const std::string& text, unsigned limit) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long n = std::stoul(text);
    return n >= 1 && n <= limit ? static_cast<unsigned>(n) : 0;
}
constexpr unsigned kMostJobs = 256;
}  // namespace

bool COptionManager::BatchOption(const char* arg, const char* value) {
    const std::string name = arg;
    const bool missing = value == nullptr || value[0] == '\0' || (value[0] == '-' && value[1] != '\0');
    const std::string found =
        value != nullptr && value[0] != '\0' ? std::string(" (found '") + value + "')" : std::string();
    if (name == "--batch") {
        if (!m_batchSource.empty()) return Refuse(arg, "--batch given twice");
        if (m_toolMode != ToolMode::Convert) return Refuse(arg, "--batch cannot be given with another mode");
        if (missing) return Refuse(arg, "--batch needs a directory of system dumps or a list file" + found);
        m_batchSource = value;
        m_toolMode = ToolMode::Batch;
        return true;
    }
    if (name == "-j") {
        if (m_batchJobs != 0) return Refuse(arg, "-j given twice");
        m_batchJobs = value != nullptr ? PositiveNumber(value, kMostJobs) : 0;
        if (m_batchJobs == 0)
            return Refuse(arg, "-j needs the number of conversions at once, 1 to " + std::to_string(kMostJobs) + found);
        return true;
    }
    if (m_shareCount != 0) return Refuse(arg, "--share given twice");
    const std::string text = value != nullptr ? value : "";
    const size_t slash = text.find('/');
    const unsigned count = slash != std::string::npos ? PositiveNumber(text.substr(slash + 1), 100000) : 0;
    const unsigned index = slash != std::string::npos ? PositiveNumber(text.substr(0, slash), 100000) : 0;
    if (count == 0 || index == 0 || index > count)
        return Refuse(arg, "--share needs K/N, this run's share K of N shares (1 <= K <= N)" + found);
    m_shareIndex = index;
    m_shareCount = count;
    return true;
}

// --batch converts each dump as a conversion would, into its own directory
// below -d: it takes the dump types, --json, --salvage and -nodisp.
bool COptionManager::BatchOptionsProblem() {
    if (m_toolMode != ToolMode::Batch) {
        m_usageProblem = !m_batchSource.empty() ? "--batch cannot be given with --list, --verify or --compare"
                                                : "-j and --share are taken with --batch only";
    } else {
        const char* option = OneDumpOption();
        if (option != nullptr)
            m_usageProblem = std::string(option) + " cannot be given with --batch";
        else if ((m_flags & FLAG_OUTDIR) == 0)
            m_usageProblem =
                "no output directory given: -d <output_directory> is needed with --batch (each dump gets "
                "its own directory below it)";
    }
    if (!m_usageProblem.empty()) {
        com_DisplayMessage("--batch: %s\n", m_usageProblem.c_str());
        return false;
    }
    if ((m_flags & FLAG_DUMP_TYPES) == 0) m_flags |= FLAG_DUMP_TYPES;
    return true;
}

std::string COptionManager::ExplainNameProblem() const {
    if ((m_flags & kDumpTypes[kSM].flag) == 0)
        return "the dump types chosen make no configuration files (they are cut out of the SM dumps: add -sm)";
    const std::string& name = m_explainName;
    if (IsDumpFileName(name))
        return "is a dump file, not a configuration file (--explain tells a file below " KELVO_TREE_CONFIG ")";
    if (name.find('/') == std::string::npos) return std::string();
    // A path below the tree as the conversion names it, or in the output directory given.
    for (const char* tree : {"config/", KELVO_TREE_CONFIG "/"})
        if (name.compare(0, std::strlen(tree), tree) == 0) return std::string();
    const std::string config = AbsoluteName(m_outputDirectory.c_str()) + "/" KELVO_TREE_CONFIG "/";
    const std::string absolute = AbsoluteName(name.c_str());
    if ((m_flags & FLAG_OUTDIR) != 0 && absolute.compare(0, config.size(), config) == 0 &&
        absolute.find('/', config.size()) == std::string::npos)
        return std::string();
    return "names a file outside the conversion's output; give the file's name (" + name.substr(name.rfind('/') + 1) +
           ") or -d with the output directory it lies in";
}

void COptionManager::DisplayUsage(ExtLibraryInfo* libs, FILE* out) {
    // Around the dump types' synopsis line and their options' lines.
    static const char* const kUsageHead[] = {
        "",
        "Usage",
        "    kelvotool -i <system_dump_file>",
        "               [ -d <output_directory> ]",
    };
    static const char* const kUsageMiddle[] = {
        "               [ -nodisp ]",
        "               [ -log <execution_log_file> ]",
        "               [ -c <archive_file> ]",
        "               [ --json ] [ --manifest <manifest_file> ] [ --explain <config_file> ]",
        "               [ --salvage ]",
        "    kelvotool [ options ] -- <system_dump_file>",
        "    kelvotool --list -i <system_dump_file> [ dump type options ] [ --json ] [ --salvage ]",
        "    kelvotool --verify -i <system_dump_file> [ dump type options ] [ --json ] [ --salvage ]",
        "    kelvotool --compare <A> <B> [ dump type options ] [ -d <output_directory> ] [ --json ]",
        "    kelvotool --batch <directory_or_list_file> -d <output_directory> [ -j <N> ]",
        "               [ --share <K>/<N> ] [ dump type options ] [ --json ] [ --salvage ]",
        "    kelvotool --help | -h | --version",
        "",
        "Options",
        "    -i <system_dump_file>",
        "            Specify the file (system dump file) to convert.",
        "            '-' reads it from standard input (a pipe).",
        "            A name that begins with a dash is given as ./-name, or after --.",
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
        "    -c <archive_file>",
        "            Pack the dump files and the configuration files into this tgz archive.",
        "",
        "    --list",
        "            Print the dump files the conversion would make, writing nothing.",
        "    --verify",
        "            Check every record and payload of the file, writing nothing.",
        "    --compare <A> <B>",
        "            Tell what changed between two system dumps (or output directories",
        "            holding a dkc200 tree): dump files, configuration files, and for each",
        "            changed table the blocks or entries and where each side's bytes came",
        "            from. Each dump is converted into a temporary directory (<dir>/a and",
        "            <dir>/b with -d). Exit status 0 same, 1 different, 2 usage error or a",
        "            failed conversion, 3 either dump damaged.",
        "    --batch <directory_or_list_file>",
        "            Convert every system dump in the directory (or named one per line",
        "            in the list file, '-' for standard input), each into its own",
        "            directory below -d named after the dump, one line each as it",
        "            finishes, then a summary; the exit status is the worst of them.",
        "            A dump already converted there from the same bytes is skipped.",
        "    -j <N>",
        "            With --batch: N conversions at once (default: the cores divided",
        "            by the 4 decoding threads a conversion uses, at least 1).",
        "    --share <K>/<N>",
        "            With --batch: convert only share K of N (every Nth dump), so that",
        "            N runs on several hosts convert the batch between them.",
        "    --json",
        "            Print the report as one JSON document on stdout (see kelvotool(1));",
        "            with --batch, one document per dump and line (JSON Lines).",
        "    --salvage",
        "            Where a data header cannot be read, search on for the next record",
        "            that reads as valid and convert what follows (the bytes skipped",
        "            are named); a file cut off keeps every record before the cut.",
        "    --manifest <manifest_file>",
        "            Write one JSON line per configuration file: the table, the SM dump,",
        "            the copies and, piece by piece, where its bytes came from.",
        "    --explain <config_file>",
        "            Tell in words where one configuration file came from (converting",
        "            only the SM dumps, into a temporary directory unless -d is given).",
        "    --help, -h",
        "            Print this text.",
        "    --version",
        "            Print the versions of kelvotool and of the libraries it uses.",
        "",
        "Exit status",
        "    0 everything written (--verify: no damage found), 1 conversion failed",
        "    (--verify: damage found), 2 usage error or a file refused before",
        "    anything was made, 3 converted but something is missing (the summary",
        "    names each damaged file), 128 + the signal number when interrupted",
        "    (130 for Ctrl-C).",
        "",
    };
    const char* zlibVersion = (libs != nullptr && libs->zlib) ? libs->zlib->GetVersion() : "---";
    std::fprintf(out, "%s %s\n", kKelvoToolName, kKelvoVersion);
    std::fprintf(out, "%s %s\n", "zlib Library Version", zlibVersion);
    for (const char* line : kUsageHead) std::fprintf(out, "%s\n", line);
    std::fprintf(out, "               [ ");
    for (const DumpTypeRow& type : kDumpTypes) std::fprintf(out, "[ %s ] ", type.option);
    std::fprintf(out, "]\n");
    for (const char* line : kUsageMiddle) std::fprintf(out, "%s\n", line);
    for (const DumpTypeRow& type : kDumpTypes) std::fprintf(out, "    %s\n            %s\n", type.option, type.usage);
    for (const char* line : kUsageTail) std::fprintf(out, "%s\n", line);
}

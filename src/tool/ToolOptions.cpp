#include "tool/ToolOptions.h"

#include <cstring>
#include <string>

#include "app/OptionManager.h"
#include "common/TreeNames.h"
#include "common/common.h"

namespace {

// One pass over the command line: the tool's own rows read from here.
struct Parse {
    COptionManager* conversion;
    ToolOptions* tool;
    int argc;
    char** argv;
    int index;  // of the option word
    // The argument n places after the word, null past the end.
    const char* After(int n) const { return index + n < argc ? argv[index + n] : nullptr; }
};

// What a row's effect returns besides the number of arguments it took after its word.
constexpr int kRefused = -1;   // tool->usageProblem says why
constexpr int kStop = -2;      // help or version: nothing else is read
constexpr int kOperands = -3;  // "--": the rest are operands

using TakeOption = int (*)(Parse& p, const char* arg);
struct ToolOptionRow {
    const char* name;
    ToolOptionValue value;
    TakeOption take;  // what it sets
};

int Refuse(Parse& p, const char* arg, std::string problem) {
    com_DisplayMessage("%s: %s", arg, com_GetErrorMessage(RC_ILLEGAL_OPTION));
    p.tool->usageProblem = std::move(problem);
    return kRefused;
}

// A value that is the next option: forgotten, not a name that begins with a dash ("-" is standard input).
bool IsMissing(const char* value) {
    return value == nullptr || value[0] == '\0' || (value[0] == '-' && value[1] != '\0');
}

std::string DashHint(const char* value);

// " (found the option '-x')", with the hint, when an argument stood in the value's place.
std::string FoundOption(const char* value) {
    return value != nullptr && value[0] != '\0' ? std::string(" (found the option '") + value + "')" + DashHint(value)
                                                : std::string();
}

// A whole number from 1 to limit, digits only; 0 when it is not one.
unsigned PositiveNumber(const std::string& text, unsigned limit) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long n = std::stoul(text);
    return n >= 1 && n <= limit ? static_cast<unsigned>(n) : 0;
}
constexpr unsigned kMostJobs = 256;

int TakeJson(Parse& p, const char* arg) {
    if (p.tool->json) return Refuse(p, arg, "--json given twice");
    p.tool->json = true;
    return 0;
}

int TakeSalvage(Parse& p, const char* arg) {
    if (p.conversion->GetSalvageMode()) return Refuse(p, arg, "--salvage given twice");
    p.conversion->SetSalvageMode(true);
    return 0;
}

int TakeManifest(Parse& p, const char* arg) {
    if (!p.tool->manifestFile.empty()) return Refuse(p, arg, "--manifest given twice");
    // As for the value options: never the next option.
    const char* value = p.After(1);
    if (IsMissing(value)) return Refuse(p, arg, "--manifest needs a file name" + FoundOption(value));
    if (std::strcmp(value, "-") == 0)
        return Refuse(p, arg, "--manifest needs a file name ('-' is not one: standard output is not written to)");
    p.tool->manifestFile = AbsoluteName(value);
    if (p.tool->manifestFile.empty())
        return Refuse(p, arg, std::string("--manifest: '") + value + "' does not name a file");
    return 1;
}

int TakeExplain(Parse& p, const char* arg) {
    if (!p.tool->explainName.empty()) return Refuse(p, arg, "--explain given twice");
    const char* value = p.After(1);
    if (IsMissing(value))
        return Refuse(p, arg, "--explain needs the name of a configuration file" + FoundOption(value));
    p.tool->explainName = value;
    return 1;
}

int TakeCompare(Parse& p, const char* arg) {
    if (p.tool->mode != ToolMode::Convert) return Refuse(p, arg, "--compare given twice or with another mode");
    for (int side = 0; side < 2; ++side) {
        const char* value = p.After(1 + side);
        // "-" is standard input; no other option is taken as a side.
        if (IsMissing(value))
            return Refuse(p, arg, "--compare needs two system dumps or output directories" + FoundOption(value));
        p.tool->compareSides[side] = value;
    }
    p.tool->mode = ToolMode::Compare;
    return 2;
}

// " (found '...')" for --batch, -j and --share.
std::string Found(const char* value) {
    return value != nullptr && value[0] != '\0' ? std::string(" (found '") + value + "')" : std::string();
}

int TakeBatch(Parse& p, const char* arg) {
    const char* value = p.After(1);
    if (!p.tool->batchSource.empty()) return Refuse(p, arg, "--batch given twice");
    if (p.tool->mode != ToolMode::Convert) return Refuse(p, arg, "--batch cannot be given with another mode");
    if (IsMissing(value))
        return Refuse(p, arg, "--batch needs a directory of system dumps or a list file" + Found(value));
    p.tool->batchSource = value;
    p.tool->mode = ToolMode::Batch;
    return 1;
}

int TakeJobs(Parse& p, const char* arg) {
    const char* value = p.After(1);
    if (p.tool->batchJobs != 0) return Refuse(p, arg, "-j given twice");
    p.tool->batchJobs = value != nullptr ? PositiveNumber(value, kMostJobs) : 0;
    if (p.tool->batchJobs == 0)
        return Refuse(p, arg,
                      "-j needs the number of conversions at once, 1 to " + std::to_string(kMostJobs) + Found(value));
    return 1;
}

int TakeShare(Parse& p, const char* arg) {
    const char* value = p.After(1);
    if (p.tool->shareCount != 0) return Refuse(p, arg, "--share given twice");
    const std::string text = value != nullptr ? value : "";
    const size_t slash = text.find('/');
    const unsigned count = slash != std::string::npos ? PositiveNumber(text.substr(slash + 1), 100000) : 0;
    const unsigned index = slash != std::string::npos ? PositiveNumber(text.substr(0, slash), 100000) : 0;
    if (count == 0 || index == 0 || index > count)
        return Refuse(p, arg, "--share needs K/N, this run's share K of N shares (1 <= K <= N)" + Found(value));
    p.tool->shareIndex = index;
    p.tool->shareCount = count;
    return 1;
}

int TakeReadingMode(Parse& p, const char* arg, ToolMode mode) {
    const ToolMode now = p.tool->mode;
    if (now == ToolMode::Compare) return Refuse(p, arg, "--compare cannot be given with --list or --verify");
    if (now == ToolMode::List || now == ToolMode::Verify)
        return Refuse(p, arg, "--list and --verify cannot be given together, nor either twice");
    p.tool->mode = mode;
    return 0;
}
int TakeList(Parse& p, const char* arg) { return TakeReadingMode(p, arg, ToolMode::List); }
int TakeVerify(Parse& p, const char* arg) { return TakeReadingMode(p, arg, ToolMode::Verify); }

// Help and version need nothing else, whatever else stands there.
int TakeHelp(Parse& p, const char*) {
    p.tool->mode = ToolMode::Help;
    return kStop;
}
int TakeVersion(Parse& p, const char*) {
    p.tool->mode = ToolMode::Version;
    return kStop;
}

// The end of the options: what follows is the system dump file, as -i
// takes it, even when its name begins with a dash.
int TakeOperands(Parse&, const char*) { return kOperands; }

// Taken whole only, before the conversion's options are matched by a leading
// part (-h begins none of their names, so it can be help as everywhere else).
constexpr ToolOptionRow kToolOptions[] = {
    {"--json", ToolOptionValue::None, TakeJson},
    {"--salvage", ToolOptionValue::None, TakeSalvage},
    {"--manifest", ToolOptionValue::File, TakeManifest},
    {"--explain", ToolOptionValue::ConfigName, TakeExplain},
    {"--compare", ToolOptionValue::TwoPaths, TakeCompare},
    {"--batch", ToolOptionValue::File, TakeBatch},
    {"-j", ToolOptionValue::Number, TakeJobs},
    {"--share", ToolOptionValue::Number, TakeShare},
    {"--help", ToolOptionValue::None, TakeHelp},
    {"--version", ToolOptionValue::None, TakeVersion},
    {"--list", ToolOptionValue::None, TakeList},
    {"--verify", ToolOptionValue::None, TakeVerify},
    {"-h", ToolOptionValue::None, TakeHelp},
    {"--", ToolOptionValue::Operands, TakeOperands},
};

const ToolOptionRow* FindToolOption(const char* arg) {
    for (const ToolOptionRow& row : kToolOptions)
        if (std::strcmp(arg, row.name) == 0) return &row;
    return nullptr;
}

// A value refused because it begins with a dash: when it names no option, it
// may be a file of that name, and how to give one is told.
std::string DashHint(const char* value) {
    if (value == nullptr || value[0] != '-' || value[1] == '\0' || COptionManager::FindOption(value) != nullptr ||
        FindToolOption(value) != nullptr)
        return std::string();
    return std::string("; a file of that name is given as ./") + value;
}

// The conversion's refusal in kelvotool's words.
std::string Worded(const COptionManager::Refusal& r) {
    using Reason = COptionManager::Refusal::Reason;
    const std::string name = r.option != nullptr ? r.option->name : "";
    switch (r.reason) {
        case Reason::NoOption:
            if (r.argument[0] == '-') return "unknown option '" + r.argument + "'";
            return "unexpected argument '" + r.argument + "'; did you mean -i " + r.argument + "?";
        case Reason::Twice: return name + " given twice";
        case Reason::NoValue:
            return name + " needs " +
                   (r.option->value == COptionManager::OptionValue::Directory ? "a directory name" : "a file name") +
                   (r.valueGiven ? FoundOption(r.value.c_str()) : std::string());
        case Reason::EmptyDirectory: return name + " needs a directory name (found an empty one)";
        case Reason::StandardOutput:
            return name + " needs a file name ('-' is not one: standard output is not written to)";
        case Reason::NotAFile: return name + ": '" + r.value + "' does not name a file";
        case Reason::NoInput: return "no system dump file given: -i <system_dump_file> is needed";
        case Reason::None: break;
    }
    return std::string();
}

// A problem of the options taken together, with its console line.
bool Problem(ToolOptions* tool, const std::string& option, std::string problem) {
    tool->usageProblem = std::move(problem);
    com_DisplayMessage("%s: %s\n", option.c_str(), tool->usageProblem.c_str());
    return false;
}

// The first option given that names the files of one conversion (its input,
// archive, log, manifest or --explain), which the modes that convert several
// dumps each into their own directory do not take; null when none is given.
const char* OneDumpOption(const COptionManager& conversion, const ToolOptions& tool) {
    const uint64_t flags = conversion.GetFlags();
    return (flags & COptionManager::FLAG_INPUT) != 0      ? "-i"
           : (flags & COptionManager::FLAG_COMPRESS) != 0 ? "-c"
           : (flags & COptionManager::FLAG_LOG) != 0      ? "-log"
           : !tool.manifestFile.empty()                   ? "--manifest"
           : !tool.explainName.empty()                    ? "--explain"
                                                          : nullptr;
}

// --compare converts each side as a conversion would, with its own
// manifest, into its own directory: it takes -d, the dump types and --json.
bool CompareOptions(COptionManager* conversion, ToolOptions* tool) {
    const char* option = OneDumpOption(*conversion, *tool);
    if (option != nullptr) return Problem(tool, option, std::string(option) + " cannot be given with --compare");
    conversion->SelectDumpTypesIfNone(COptionManager::FLAG_DUMP_TYPES);
    return true;
}

// --batch converts each dump as a conversion would, into its own directory
// below -d: it takes the dump types, --json, --salvage and -nodisp.
bool BatchOptions(COptionManager* conversion, ToolOptions* tool) {
    std::string problem;
    if (tool->mode != ToolMode::Batch) {
        problem = !tool->batchSource.empty() ? "--batch cannot be given with --list, --verify or --compare"
                                             : "-j and --share are taken with --batch only";
    } else if (const char* option = OneDumpOption(*conversion, *tool)) {
        problem = std::string(option) + " cannot be given with --batch";
    } else if ((conversion->GetFlags() & COptionManager::FLAG_OUTDIR) == 0) {
        problem =
            "no output directory given: -d <output_directory> is needed with --batch (each dump gets "
            "its own directory below it)";
    }
    if (!problem.empty()) return Problem(tool, "--batch", problem);
    conversion->SelectDumpTypesIfNone(COptionManager::FLAG_DUMP_TYPES);
    return true;
}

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

// Why --explain's name cannot be told by this conversion; empty when it can.
std::string ExplainNameProblem(const COptionManager& conversion, const std::string& name) {
    if (!conversion.IsConvertDumpSM(0xFFFFFFFFu))
        return "the dump types chosen make no configuration files (they are cut out of the SM dumps: add -sm)";
    if (IsDumpFileName(name))
        return "is a dump file, not a configuration file (--explain tells a file below " KELVO_TREE_CONFIG ")";
    if (name.find('/') == std::string::npos) return std::string();
    // A path below the tree as the conversion names it, or in the output directory given.
    for (const char* tree : {"config/", KELVO_TREE_CONFIG "/"})
        if (name.compare(0, std::strlen(tree), tree) == 0) return std::string();
    const std::string config = AbsoluteName(conversion.GetOutputDirectory()) + "/" KELVO_TREE_CONFIG "/";
    const std::string absolute = AbsoluteName(name.c_str());
    if ((conversion.GetFlags() & COptionManager::FLAG_OUTDIR) != 0 && absolute.compare(0, config.size(), config) == 0 &&
        absolute.find('/', config.size()) == std::string::npos)
        return std::string();
    return "names a file outside the conversion's output; give the file's name (" + name.substr(name.rfind('/') + 1) +
           ") or -d with the output directory it lies in";
}

// What the modes and options given ask of each other, once all are read.
bool OptionsTogether(COptionManager* conversion, ToolOptions* tool) {
    const ToolMode mode = tool->mode;
    if (mode == ToolMode::Compare) return CompareOptions(conversion, tool);
    if (mode == ToolMode::Batch || !tool->batchSource.empty() || tool->batchJobs != 0 || tool->shareCount != 0)
        return BatchOptions(conversion, tool);
    const bool reading = mode == ToolMode::List || mode == ToolMode::Verify;
    // Options that write something, which the reading modes refuse.
    const uint64_t flags = conversion->GetFlags();
    if (reading &&
        (flags & (COptionManager::FLAG_OUTDIR | COptionManager::FLAG_COMPRESS | COptionManager::FLAG_LOG)) != 0) {
        const char* option = (flags & COptionManager::FLAG_OUTDIR) != 0     ? "-d"
                             : (flags & COptionManager::FLAG_COMPRESS) != 0 ? "-c"
                                                                            : "-log";
        const char* writesNothing = mode == ToolMode::List ? "--list writes nothing" : "--verify writes nothing";
        com_DisplayMessage("%s: %s\n", option, writesNothing);
        tool->usageProblem = std::string(option) + ": " + writesNothing;
        return false;
    }
    if (reading && (!tool->manifestFile.empty() || !tool->explainName.empty())) {
        const char* option = !tool->manifestFile.empty() ? "--manifest" : "--explain";
        return Problem(
            tool, option,
            std::string(option) + " cannot be given with " + (mode == ToolMode::List ? "--list" : "--verify"));
    }
    if (tool->json && !tool->explainName.empty())
        return Problem(tool, "--explain", "--explain cannot be given with --json (--manifest writes the same as JSON)");
    // To explain a configuration file only the SM dumps are needed.
    conversion->SelectDumpTypesIfNone(tool->explainName.empty() ? COptionManager::FLAG_DUMP_TYPES
                                                                : kDumpTypes[DumpTypeIndex("SM")].flag);
    if (!tool->explainName.empty()) {
        const std::string problem = ExplainNameProblem(*conversion, tool->explainName);
        if (!problem.empty()) return Problem(tool, "--explain", "--explain " + tool->explainName + ": " + problem);
    }
    if (!conversion->CheckInputGiven()) {
        tool->usageProblem = Worded(conversion->GetRefusal());
        return false;
    }
    return true;
}

}  // namespace

std::vector<ToolOptionWord> KelvotoolOptionWords() {
    std::vector<ToolOptionWord> words;
    for (const COptionManager::OptionWord& word : COptionManager::OptionWords())
        words.push_back({word.name, word.value == COptionManager::OptionValue::None        ? ToolOptionValue::None
                                    : word.value == COptionManager::OptionValue::Directory ? ToolOptionValue::Directory
                                                                                           : ToolOptionValue::File});
    for (const ToolOptionRow& row : kToolOptions)
        if (row.value != ToolOptionValue::Operands) words.push_back({row.name, row.value});
    return words;
}

bool AnalyzeKelvotoolOptions(int argc, char** argv, COptionManager* conversion, ToolOptions* tool) {
    tool->usageProblem.clear();
    // kelvotool's reports name the input by its fingerprint.
    conversion->SetInputDigestMode(true);
    // The conversion's options are handed on as they stand, each with its
    // value; the tool's own are read at once. A refusal of the tool's or its
    // stop is told only after the conversion's options before it were taken,
    // so that the first problem on the line is the one told.
    std::vector<char*> rest;
    int taken = 0;
    int index = 1;
    ToolMode before = tool->mode;
    while (index < argc) {
        char* arg = argv[index];
        if (const ToolOptionRow* row = FindToolOption(arg)) {
            Parse p{conversion, tool, argc, argv, index};
            before = tool->mode;
            taken = row->take(p, arg);
            if (taken < 0) break;
            index += 1 + taken;
            continue;
        }
        // A lone dash is no abbreviation of -i: it would take the next argument
        // as the system dump, or make a second -i of a stray "-".
        if (std::strcmp(arg, "-") == 0) {
            Parse p{conversion, tool, argc, argv, index};
            taken = Refuse(p, arg, "unexpected argument '-'; did you mean -i -?");
            break;
        }
        const COptionManager::OptionWord* word = COptionManager::FindOption(arg);
        rest.push_back(arg);
        ++index;
        if (word != nullptr && word->value != COptionManager::OptionValue::None && index < argc)
            rest.push_back(argv[index++]);
    }
    if (!conversion->AnalyzeArguments(static_cast<int>(rest.size()), rest.data())) {
        if (taken == kStop) tool->mode = before;
        tool->usageProblem = Worded(conversion->GetRefusal());
        return false;
    }
    if (taken == kRefused) return false;
    if (taken == kStop) return true;
    if (taken == kOperands) {
        for (int operand = index + 1; operand < argc; ++operand) {
            const char* name = argv[operand];
            const bool compare = tool->mode == ToolMode::Compare;
            if (compare || (conversion->GetFlags() & COptionManager::FLAG_INPUT) != 0) {
                Parse p{conversion, tool, argc, argv, operand};
                Refuse(p, name,
                       std::string("unexpected argument '") + name + "' after --" +
                           (compare ? " (--compare takes its two sides)" : " (the system dump file is given)"));
                return false;
            }
            conversion->TakeInputOperand(name);
        }
    }
    return OptionsTogether(conversion, tool);
}

void DisplayKelvotoolUsage(COptionManager* conversion, ExtLibraryInfo* libs, FILE* out) {
    static const COptionManager::UsageAdditions kToolLines = {
        {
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
        },
        {
            "            '-' reads it from standard input (a pipe).",
            "            A name that begins with a dash is given as ./-name, or after --.",
        },
        {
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
        },
    };
    conversion->DisplayUsage(libs, out, &kToolLines);
}

namespace {
// The caller's files of ToolCallerFiles, in its order, by their options.
constexpr const char* kCallerFileOptions[] = {"--manifest"};
}  // namespace

std::vector<CallerFile> ToolCallerFiles(const ToolOptions& tool) { return {{tool.manifestFile, "manifest"}}; }

const char* RefusedOption(const NameRefusal& refusal) {
    switch (refusal.file) {
        case NameRefusal::File::Input: return "-i";
        case NameRefusal::File::OutputDirectory: return "-d";
        case NameRefusal::File::Log: return "-log";
        case NameRefusal::File::Archive: return "-c";
        case NameRefusal::File::Caller:
            if (refusal.callerFile < std::size(kCallerFileOptions)) return kCallerFileOptions[refusal.callerFile];
            break;
    }
    return "";
}

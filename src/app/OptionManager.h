// Settings of one conversion, from the API's option word or from a command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ConversionOptions.h"
#include "common/common.h"

struct ExtLibraryInfo;

// "-i -": the system dump comes on standard input, read through this name.
constexpr const char* kStandardInput = "/dev/stdin";

class COptionManager : public CConversionOptions {
public:
    // What follows an option word on the command line.
    enum class OptionValue { None, File, Directory };
    struct OptionWord {
        const char* name;
        OptionValue value;
        uint64_t flag;
    };
    // Every option word AnalyzeOption takes, in the order an abbreviation is
    // matched ("-l" is -lm).
    static const std::vector<OptionWord>& OptionWords();
    // The first option word the argument equals or begins (its characters
    // compared with as many of the name's; "" is -i); null when none.
    static const OptionWord* FindOption(const char* arg);

    // Why AnalyzeOption refused the command line, for a front end to word
    // (the console line of the check is the short one).
    struct Refusal {
        enum class Reason {
            None,
            NoOption,        // the argument names no option
            Twice,           // the option was given already
            NoValue,         // nothing follows, or the next option (a word beginning with a dash)
            EmptyDirectory,  // -d ""
            StandardOutput,  // "-" for a file written (-c, -log)
            NotAFile,        // a name without an absolute form
            NoInput,         // no -i
        };
        Reason reason = Reason::None;
        std::string argument;                // as given
        const OptionWord* option = nullptr;  // the option it was taken for
        bool valueGiven = false;             // NoValue: an argument stood in the value's place
        std::string value;                   // that argument, or the value refused
    };

    static std::unique_ptr<COptionManager> Create();

    void SetAnalyzeOption(const char* dumpFile, const char* outputDirectory, unsigned int optionWord,
                          const char* compressFile, const char* traceFile);
    // The command line: AnalyzeArguments of argv[1] on, then no dump type
    // chosen means all of them, and -i is needed.
    bool AnalyzeOption(int argc, char** argv);
    // AnalyzeOption's steps, for a front end that takes options of its own
    // between them. The arguments (no program name), each an option word or
    // the value of the one before.
    bool AnalyzeArguments(int count, char** args);
    void SelectDumpTypesIfNone(uint64_t types);
    bool CheckInputGiven();
    // The system dump file named as -i names it, but taken as it stands (an
    // operand after the end of a front end's options).
    void TakeInputOperand(const char* name);

    // Lines a front end adds to the usage text, each without its line end:
    // after the synopsis, after -i's lines, and after the options.
    struct UsageAdditions {
        std::vector<const char*> synopsis;
        std::vector<const char*> input;
        std::vector<const char*> options;
    };
    void DisplayUsage(ExtLibraryInfo* libs, FILE* out = stdout, const UsageAdditions* more = nullptr);

    // The system dump file as given with -i ("-" for standard input), the
    // name a front end's messages and reports use.
    const std::string& GetInputName() const { return m_inputName; }
    const Refusal& GetRefusal() const { return m_refusal; }
    // Converts into this directory instead (a temporary one of the front end's).
    void UseOutputDirectory(const std::string& directory) { m_outputDirectory = directory; }
    // A front end's choices, never the API's.
    void SetSalvageMode(bool on) { m_salvage = on; }
    void SetInputDigestMode(bool on) { m_inputDigest = on; }

private:
    COptionManager();
    bool Refuse(const char* arg, Refusal::Reason reason, const OptionWord* option);

    std::string m_inputName;
    Refusal m_refusal;
};

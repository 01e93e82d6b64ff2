// Settings of one conversion, from the API's option word or from a command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/ConversionOptions.h"
#include "../common/common.h"

struct ExtLibraryInfo;

// "-i -": the system dump comes on standard input, read through this name.
constexpr const char* kStandardInput = "/dev/stdin";

class COptionManager : public CConversionOptions {
public:
    // What kelvotool is asked to do. Only double-dash names select another
    // mode than the conversion: no option name or leading part of one begins
    // with two dashes, so none of them changes the meaning of a described option.
    enum class ToolMode { Convert, Help, Version, List, Verify, Compare, Batch };

    // What follows an option word on the command line.
    enum class OptionValue { None, File, Directory, ConfigName, TwoPaths, Number };
    struct OptionWord {
        const char* name;
        OptionValue value;
    };
    // Every option word AnalyzeOption takes, the single-dash ones in the order
    // an abbreviation is matched ("-l" is -lm): the shell completion is
    // generated from these.
    static std::vector<OptionWord> OptionWords();

    static std::unique_ptr<COptionManager> Create();

    void SetAnalyzeOption(const char* dumpFile, const char* outputDirectory, unsigned int optionWord,
                          const char* compressFile, const char* traceFile);
    bool AnalyzeOption(int argc, char** argv);
    void DisplayUsage(ExtLibraryInfo* libs, FILE* out = stdout);

    ToolMode GetToolMode() const { return m_toolMode; }
    // The system dump file as given with -i ("-" for standard input), the
    // name kelvotool's messages and reports use.
    const std::string& GetInputName() const { return m_inputName; }
    // --json: the report is one JSON document on stdout instead of text.
    bool GetJsonMode() const { return m_json; }
    // --manifest: the absolute name of the file that gets one JSON line per
    // configuration file (where it came from); empty when not asked for.
    const std::string& GetManifestFile() const { return m_manifestFile; }
    // --explain: the configuration file whose source is told in words; empty when not asked for.
    const std::string& GetExplainName() const { return m_explainName; }
    // --compare: the two sides (system dumps or output directories), as given.
    const std::string& GetCompareSide(int side) const { return m_compareSides[side != 0 ? 1 : 0]; }
    // --batch: the directory of system dumps or the list file ("-": standard input).
    const std::string& GetBatchSource() const { return m_batchSource; }
    // -j: conversions at once (0: not given); --share K/N: this run converts the
    // dumps whose place in the batch, counted from 0, is K-1 modulo N (N 0: all).
    unsigned GetBatchJobs() const { return m_batchJobs; }
    unsigned GetShareIndex() const { return m_shareIndex; }
    unsigned GetShareCount() const { return m_shareCount; }
    // Converts into this directory instead (--explain without -d: a temporary one).
    void UseOutputDirectory(const std::string& directory) { m_outputDirectory = directory; }
    // After a failed AnalyzeOption: what is wrong, in words, for kelvotool
    // (the console message keeps its own short form).
    const std::string& GetUsageProblem() const { return m_usageProblem; }

private:
    COptionManager();
    bool Refuse(const char* arg, std::string problem);
    bool CompareOptionsProblem();
    const char* OneDumpOption() const;
    bool BatchOption(const char* arg, const char* value);
    bool BatchOptionsProblem();
    // Why --explain's name cannot be told by this conversion; empty when it can.
    std::string ExplainNameProblem() const;

    ToolMode m_toolMode = ToolMode::Convert;
    bool m_json = false;
    std::string m_inputName;
    std::string m_manifestFile;
    std::string m_explainName;
    std::string m_compareSides[2];
    std::string m_batchSource;
    unsigned m_batchJobs = 0;
    unsigned m_shareIndex = 0;
    unsigned m_shareCount = 0;
    std::string m_usageProblem;
};

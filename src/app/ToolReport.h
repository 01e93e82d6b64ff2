// kelvotool's account of a conversion: the progress line on a terminal and the
// summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "../common/ConversionReport.h"

class CToolReport : public CConversionObserver {
public:
    // progressLine: keep one updating line on err (a terminal). The input's
    // size is the total of the progress line.
    CToolReport(std::string input, std::string outputDirectory, bool progressLine, FILE* err);

    void OnInputRead(const char* path, uint64_t position) override;
    void OnOutputWrite(const char* name, uint64_t bytes) override;

    // Prints a console message of the conversion without tearing the progress line.
    void Message(const char* text);
    // Removes the progress line for good.
    void EndProgress();

    struct DirectoryCount {
        std::string directory;
        uint64_t files = 0;
        uint64_t bytes = 0;
    };
    struct Summary {
        std::vector<DirectoryCount> directories;
        std::vector<OutputFileState> failed;  // outputs that could not be written
        std::vector<std::string> incomplete;  // dump files without their stream's last record
        std::vector<std::string> earlier;     // files below dkc200 this conversion did not write
        uint64_t warnings = 0;
        double seconds = 0;
    };
    // What the conversion left below the output directory, from the record of
    // the files it wrote. archive: an archive written by the conversion (not
    // an earlier file even when it lies below dkc200); may be empty.
    Summary Collect(const std::string& archive) const;
    void PrintSummary(const Summary& summary, FILE* out) const;

    // The text of the progress line for a position (for tests).
    std::string ProgressText(uint64_t position, double seconds) const;

private:
    void Draw(bool force);

    std::string m_input;
    std::string m_outputDirectory;
    bool m_progress;
    FILE* m_err;
    uint64_t m_total = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::mutex m_lock;
    uint64_t m_position = 0;
    std::string m_current;
    bool m_lineShown = false;
};

// Bytes as a short text: "512 B", "1.5 KiB", "20.0 MiB", ...
std::string FormatBytes(uint64_t bytes);

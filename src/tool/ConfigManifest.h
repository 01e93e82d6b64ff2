// kelvotool --manifest and --explain: where each configuration file came
// from, as the configuration pass told it (ConfigFileSource), as one JSON line
// per file or in words for one file. The line format is the man page's
// MANIFEST section ("manifest": 1).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/ConfigSource.h"
#include "common/ConversionReport.h"
#include "tool/ToolText.h"

class CJsonWriter;

constexpr int kManifestSchema = 1;

// The system dump a manifest's files were made from: its name as given with
// -i, and its size and SHA-256.
struct ManifestInput {
    std::string name;
    InputFingerprint fingerprint;
};

// The manifest line of one file, without its newline; with input, the line
// names it ("input", its last member).
std::string ManifestLine(const ConfigFileSource& source, const ManifestInput* input = nullptr);

// The manifest file: lines go in whole or not at all. After a write fails
// the file is cut back to its last whole line and the lines that follow are
// counted, not written.
class CManifestFile {
public:
    CManifestFile() = default;
    ~CManifestFile() { Close(); }
    CManifestFile(const CManifestFile&) = delete;
    CManifestFile& operator=(const CManifestFile&) = delete;

    // Creates (or truncates) the file; false with errno.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // line: ends with its newline.
    void Write(const std::string& line);
    // Closes; false when a line was lost or the close failed.
    bool Close();
    uint64_t LostLines() const { return m_lost; }
    // errno of the first failure, 0 when none.
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    uint64_t m_whole = 0;  // bytes of the whole lines written
    uint64_t m_lost = 0;
    int m_error = 0;
};

// What the JSON report keeps of a file's source: all but the pieces, and what they make.
struct SourceBrief {
    ConfigFileSource source;  // without its pieces
    SourceTally tally;
};
using SourceBriefs = std::map<std::string, SourceBrief>;  // by name below the output directory

// The JSON report's config[].source object of one file.
void SourceSummaryJson(CJsonWriter* json, const ConfigFileSource& source, const SourceTally& tally);

// The source of one file in words, one screen at most: the table or image,
// where its copies stand, then its pieces (runs of like blocks as one line)
// with the copy each was taken from and the rcft_allorgt word and bit that
// chose it.
std::string ExplainSource(const ConfigFileSource& source);

// Words the manifest, --explain and --compare share: why a copy was taken
// ("bit set", "bit clear", "no second copy", "fixed first copy"), a piece's
// kind ("copy", "fill", "number", "ratio", "records"), the name of a dump file
// of a source (empty for none), an offset ("0x1A2B") and a 32-bit word
// ("0x0000C400").
const char* CopyReasonText(CopyReason reason);
const char* PieceKindText(SourcePiece::Kind kind);
const std::string& SourceDumpFile(const ConfigFileSource& source, int file);
std::string Word32Text(uint32_t value);

// The source a manifest line states (the inverse of ManifestLine); false
// with *error when the line is not one. The input it names goes to *input
// (may be null); a line without one (an older manifest) leaves it empty.
bool ReadManifestLine(const std::string& line, ConfigFileSource* source, std::string* error,
                      ManifestInput* input = nullptr);

// Whether name (a file name, a path below the output directory or any path
// ending in it) names the configuration file of source.
bool NamesConfigFile(const std::string& name, const ConfigFileSource& source);

// Why no conversion of a dump of the model can make the configuration file
// name asks about (a name, or a path ending in it), with the nearest names it
// can make; empty when one can (or the model is not known).
std::string UnknownConfigFileProblem(const std::string& name, int model);

/*
 * Turns what a conversion did into text for the user: phrases for damage and errors, a progress
 * line redrawn in place, and a closing summary. While the conversion runs, the On... calls store
 * the position, the current file or the configuration count under m_lock, and Draw puts the line
 * together from them. Afterwards Collect sorts the outcome, together with what lies on disk, into
 * a Summary that PrintSummary prints. The free functions supply the wording: DumpFileLacks for one
 * output file, ContainerLacks for the system dump as a whole. EndProgress belongs before text that
 * does not go through Message, as it erases the line and stops further drawing.
 */
#include "tool/ToolReport.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>

#include "app/OptionManager.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "tool/ToolFiles.h"
#include "tool/ToolText.h"

namespace {
// A terminal line is redrawn at most this often.
constexpr std::chrono::milliseconds kDrawInterval(100);
constexpr const char* kOutputRoot = KELVO_TREE_ROOT;
// Entries of a list named one by one in the summary; the rest are counted.
constexpr size_t kListShown = 10;
// Width taken when the terminal does not say.
constexpr unsigned kDefaultWidth = 80;

// Prints up to kListShown lines of a list and counts the rest.
template <typename Item, typename Line>
void PrintList(FILE* out, const std::vector<Item>& items, Line line) {
    // With 13 items, ten lines are printed and then "... and 3 more". The callable has to return a
    // string object, whose temporary lives until fprintf is done with its characters.
    const size_t shown = std::min(items.size(), kListShown);
    for (size_t i = 0; i < shown; ++i) std::fprintf(out, "    %s\n", line(items[i]).c_str());
    if (shown < items.size()) std::fprintf(out, "    ... and %zu more\n", items.size() - shown);
}

// Rounds to whole seconds first, so that a carry reaches the minutes: 59.6 gives "1:00", not
// "0:60". Hours appear from 3600 on, as in 3725 giving "1:02:05". The value must not be negative,
// because it is converted to an unsigned type.
std::string Duration(double seconds) {
    char text[32];
    const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
    if (s >= 3600)
        std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
    return text;
}

}  // namespace

namespace {
// "record 1", "records 5 and 7", "records 1 to 3, 9 and 12 to 14".
std::string GapList(const DumpFileFigures& f) {
    // The gaps held may cover fewer records than f.missing counts, so the records named are added
    // up and the rest is given as a number. Gaps 1-3, 9 and 12-14 name 7 records: with missing at
    // 7 the text ends in "9 and 12 to 14", with missing at 20 in "9, 12 to 14 and 13 more".
    std::vector<std::string> runs;
    uint64_t listed = 0;
    for (const DumpFileFigures::Gap& g : f.gaps) {
        runs.push_back(g.from == g.to ? std::to_string(g.from)
                                      : std::to_string(g.from) + " to " + std::to_string(g.to));
        // Both ends belong to the gap, hence the 1: a gap from 9 to 9 is one record.
        listed += g.to - g.from + 1;
    }
    std::string text = listed == 1 ? "record " : "records ";
    // The last run is joined with "and" when nothing follows it; otherwise it takes a comma and
    // leaves the "and" to the remainder.
    for (size_t i = 0; i < runs.size(); ++i)
        text += (i == 0 ? "" : i + 1 == runs.size() && listed == f.missing ? " and " : ", ") + runs[i];
    if (listed != f.missing) text += " and " + Counted(f.missing - listed, "more", "more");
    return text;
}
}  // namespace

// Returns one phrase per kind of loss and an empty list when nothing is lacking. Bytes that stand
// early are left to DumpFileDamage, which adds them to this list.
std::vector<std::string> DumpFileLacks(const DumpFileFigures& f) {
    std::vector<std::string> lacks;
    const uint64_t undecoded = f.undecodedRecords.size();
    if (undecoded != 0)
        lacks.push_back(Counted(undecoded, "record", "records") + (undecoded == 1 ? " stands" : " stand") +
                        " empty (the payload could not be decoded)");
    if (f.missing != 0) lacks.push_back(GapList(f) + " missing");
    // What the lost records leave out, taken as large as the stream's other records.
    const uint64_t lost = undecoded + f.missing;
    // Records that stand empty are taken off the written ones, so the average size comes from
    // records with content. The comparison keeps the unsigned difference from wrapping and leaves
    // 0, meaning no estimate, when no such record exists.
    const uint64_t whole = f.written > undecoded ? f.written - undecoded : 0;
    // With 8000 bytes, 10 records written, 2 of them undecoded and 3 missing, whole is 8 and lost
    // is 5: 1000 bytes each, "about 4.9 KiB missing". A nonzero lost means that at least one
    // phrase was pushed above, so back() exists. This must stay ahead of the phrases below, or the
    // estimate would be attached to one of those.
    if (lost != 0 && whole != 0) lacks.back() += "; about " + FormatBytes(f.bytes / whole * lost) + " missing";
    if (!f.complete) lacks.push_back("ends before its last record");
    if (f.mixed)
        lacks.push_back(
            "holds records of two collections: the dump started again with other data and that pass came "
            "incomplete");
    return lacks;
}

// Returns an empty string when EarlyFrom() lies at or past the end of the file, which stands for
// no early bytes. DumpFileDamage relies on that to leave the phrase out.
std::string StandsEarly(const DumpFileFigures& f) {
    const uint64_t from = f.EarlyFrom();
    if (from >= f.bytes) return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), "its bytes from 0x%" PRIX64 " on stand early", from);
    return text;
}

std::vector<std::string> DumpFileDamage(const DumpFileFigures& f) {
    std::vector<std::string> damage = DumpFileLacks(f);
    const std::string early = StandsEarly(f);
    if (!early.empty()) damage.push_back(early);
    return damage;
}

// Gathers all that is wrong with an output file: the failed write, the damage from the split, a
// failed reading for the configuration files, and sources whose bytes stood early. The figures are
// copied because complete may be replaced, while the caller's state stays as it is.
std::vector<std::string> DumpFileLacks(const OutputFileState& f) {
    std::vector<std::string> lacks;
    if (f.failed) lacks.push_back(std::string("could not be written whole: ") + FailureReason(f));
    // A file the split did not write (a configuration file) has no figures
    // of its own: only whether it was closed whole counts.
    DumpFileFigures figures = f.dump;
    // An empty type marks a file without figures from the split. Without this line its complete
    // flag would say nothing about the file, and DumpFileLacks could report a missing end wrongly
    // or not at all.
    if (figures.type.empty()) figures.complete = !f.incomplete;
    const std::vector<std::string> split = DumpFileDamage(figures);
    lacks.insert(lacks.end(), split.begin(), split.end());
    if (f.unread)
        lacks.push_back("could not be read for the configuration files" +
                        (f.unreadReason.empty() ? std::string() : " (" + f.unreadReason + ")") +
                        "; the configuration files from its tables are missing");
    // The offset refers to e.dumpFile, the file the data was cut from, not to the file being
    // described.
    for (const OutputFileState::EarlySource& e : f.earlySources) {
        char from[32];
        std::snprintf(from, sizeof(from), "0x%" PRIX64, e.from);
        lacks.push_back("cut from " + e.dumpFile + " at or after " + from + ", where its bytes stand early");
    }
    return lacks;
}

std::string OffsetText(uint64_t offset) { return "offset " + LongOffsetText(offset); }

std::string UnknownRecordText(const UnknownRecord& record) {
    char text[64];
    std::snprintf(text, sizeof(text), "ApId=0x%08X, SubCode=0x%08X", record.apId, record.subCode);
    return text;
}

// Lists what is wrong with the input as a whole, in the order PrintSummary prints it. The bool in
// an entry tells whether its offset means anything; where it is false the offset is 0 and is not
// printed. A cut input gets no phrase about the final report, as the cut explains its absence and
// has its own line in the summary.
std::vector<ContainerLack> ContainerLacks(const ContainerCounts& counts, bool cut) {
    std::vector<ContainerLack> lacks;
    // Every controller ends its system dump with the final report: a
    // container without one stops where later records were still to come.
    if (counts.readToEnd && !cut && counts.finalReports == 0)
        lacks.push_back({ContainerLack::Kind::NoFinalReport, true, counts.consumed,
                         "the system dump ends without its final report"});
    // One error code is spelled out with its offset and further failed reports are only counted:
    // three of them give the code, then "2 more final reports give an error code".
    if (counts.failedReports != 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "the final report gives ErrorCode=0x%08X", counts.reportErrorCode);
        std::string line = text;
        if (counts.failedReports > 1)
            line += "; " + Counted(counts.failedReports - 1, "more final report gives", "more final reports give") +
                    " an error code";
        lacks.push_back({ContainerLack::Kind::FinalReportError, true, counts.reportErrorOffset, line});
    }
    // The kind matters to PrintSummary, which lists the single records with their offsets below
    // this entry.
    if (counts.unknown != 0)
        lacks.push_back({ContainerLack::Kind::UnknownRecords, false, 0,
                         Counted(counts.unknown, "record", "records") + " of unknown type, not converted"});
    // What --salvage searched over: no record could be read there.
    for (const SkippedBytes::Range& r : counts.skipped.ranges)
        lacks.push_back({ContainerLack::Kind::Skipped, true, r.from,
                         "no record could be read in " + Counted(r.to - r.from, "byte", "bytes") + ", skipped to " +
                             OffsetText(r.to)});
    // Fewer ranges may be held than were counted. The remainder gets one entry without an offset,
    // and its byte figure covers all skipped ranges, including those listed above.
    if (counts.skipped.count > counts.skipped.ranges.size())
        lacks.push_back({ContainerLack::Kind::Skipped, false, 0,
                         Counted(counts.skipped.count - counts.skipped.ranges.size(), "more range", "more ranges") +
                             " skipped; " + Counted(counts.skipped.bytes, "byte", "bytes") + " skipped in all"});
    return lacks;
}

std::string DamageText(const OutputFileState& f) {
    std::string text;
    for (const std::string& lack : DumpFileLacks(f)) text += (text.empty() ? "" : "; ") + lack;
    return text;
}

// An err of 0 means that no system error was recorded, so a general text stands in for strerror.
std::string FailureReason(const OutputFileState& f) { return f.err != 0 ? std::strerror(f.err) : "write failed"; }

// The subject is added only if its code is the one being reported; a subject noted for another
// failure would otherwise name the wrong file. The line ends with a newline, unlike the one from
// IncompleteTreeLine.
std::string ErrorLine(int code, const FailureSubject& subject, const std::string& inputName) {
    std::string line = std::string(kProgram) + ": " + LibraryMessage(code);
    if (subject.code == code && !subject.path.empty()) {
        // Input given as "-" is shown as the user typed it instead of as the internal path.
        line += ": " + Shown(subject.path == kStandardInput && inputName == "-" ? inputName : subject.path);
        if (!subject.reason.empty()) line += ": " + subject.reason;
    }
    return line + "\n";
}

std::string IncompleteTreeLine(const std::string& outputDirectory) {
    return std::string(kProgram) + ": the conversion stopped; the files written so far below " +
           Shown(outputDirectory + KELVO_SEP + KELVO_TREE_ROOT) + " are incomplete";
}

// Returns an empty string when salvage would not help. A read error counts as damage only together
// with a cut input; other read errors get no hint.
std::string SalvageHint(int returnCode, const InputCut& cut) {
    // Damage that stops the library's reading is what salvage goes past.
    const bool damage = returnCode == RC_ILLEGAL_DATA_HEADER || (returnCode == RC_READ_FILE && cut.cut);
    if (!damage) return std::string();
    return std::string(kProgram) + ": --salvage converts what the damaged system dump still holds after the damage\n";
}

// Makes a name printable on one line without losing information, in shell quoting. Names without
// control characters come back unchanged, even with spaces or quotes in them. A newline between a
// and b gives 'a'$'\012''b': the plain quotes are closed before the escape and opened again after
// it.
std::string Shown(const std::string& name) {
    // Taking the byte as unsigned keeps bytes from 0x80 up, as in UTF-8 names, out of the control
    // range; as negative chars they would compare below 0x20.
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    if (std::none_of(name.begin(), name.end(), control)) return name;
    std::string shown;
    bool quoted = false;
    for (const char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (control(c)) {
            if (quoted) shown += '\'';
            quoted = false;
            // The escape is seven characters, as in $'\012', and fills this buffer exactly with
            // its terminating zero.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "$'\\%03o'", c);
            shown += escaped;
            continue;
        }
        if (!quoted) shown += '\'';
        quoted = true;
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again. The text is still quoted afterwards, and the flag stays
        // true.
        shown += c == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    if (quoted) shown += '\'';
    return shown;
}

std::string FormatBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof(text), "%" PRIu64 " B", bytes);
        return text;
    }
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
    return text;
}

// Setting m_lastDraw one interval back lets the first Draw pass its time check at once. Members
// are initialized in the order of their declaration, so m_start has to be declared before
// m_lastDraw.
CToolReport::CToolReport(std::string input, std::string outputDirectory, bool progressLine, FILE* err)
    : m_input(std::move(input)),
      m_outputDirectory(std::move(outputDirectory)),
      m_progress(progressLine),
      m_err(err),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start - kDrawInterval) {
    // Only a regular file has a size to measure progress against. For a pipe or a failed stat
    // m_total is not set here, and ProgressText leaves out percentage and time left when it is 0.
    struct stat st;
    if (stat(m_input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_total = static_cast<uint64_t>(st.st_size);
}

void CToolReport::OnInputRead(const char* path, uint64_t position) {
    // Positions in files other than the input are ignored, since the percentage relates to the
    // input's size.
    if (!m_progress || m_input != path) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_position = position;
    Draw(false);
}

// Notes the name without drawing; it appears with the next redraw, which the reading of the input
// or the configuration pass brings about.
void CToolReport::OnOutputWrite(const char* name, uint64_t) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_current != name) m_current = name;
}

void CToolReport::OnOutputCreated(const char* name) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_current = name;
}

void CToolReport::OnConfigProgress(uint64_t done, uint64_t total) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // The last dump file written is not what the configuration pass makes.
    if (!m_configPass) m_current.clear();
    // Set after the test above, so that only the first call clears the file name; names reported
    // later in the pass are kept. From here on ProgressText counts SM dumps instead of bytes.
    m_configPass = true;
    m_configDone = done;
    m_configTotal = total;
    Draw(true);
}

void CToolReport::Message(const char* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Carriage return and the erase sequence remove the progress line, so the message starts on an
    // empty one. The text should end with a newline, because the redraw below goes back to the
    // start of the current line and would overwrite it.
    if (m_lineShown) std::fputs("\r\033[K", m_err);
    std::fputs(text, m_err);
    if (m_lineShown) Draw(true);
}

// Clearing m_progress turns the later progress calls and Draw into no-ops. Message still works and
// then prints its text alone.
void CToolReport::EndProgress() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_lineShown) std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
    m_lineShown = false;
    m_progress = false;
}

std::string CToolReport::ProgressText(uint64_t position, double seconds) const {
    // The parts of the line, from what matters most to what matters least
    // when the terminal is narrow: what is done, the current file (by its
    // name in its directory, then without the directory), the rate and the
    // time left.
    std::string head, shortHead, rate, left;
    // The count names the dump in work, hence done plus 1: 0 of 5 done shows "1 of 5". The minimum
    // keeps the last call, with 5 of 5 done, from showing "6 of 5".
    if (m_configPass) {
        // The input is read through; the configuration pass goes SM file by SM file.
        const std::string count =
            std::to_string(std::min(m_configDone + 1, m_configTotal)) + " of " + std::to_string(m_configTotal);
        head = "configuration files: SM dump " + count;
        shortHead = "SM dump " + count;
    } else {
        head = shortHead = FormatBytes(position);
        if (m_total != 0) {
            char percent[16];
            // Integer division rounds down, so 100% is not shown before the position has reached
            // the size.
            std::snprintf(percent, sizeof(percent), " (%d%%)", static_cast<int>(position * 100 / m_total));
            head += " of " + FormatBytes(m_total) + percent;
            shortHead += percent;
        }
        // The rate is the average since the start, and the test avoids dividing by zero. With 300
        // of 900 MiB read in 30 seconds it is 10 MiB/s, and the remaining 600 MiB give "1:00
        // left". An unknown size of 0 is never above the position, so no time is given then.
        if (seconds > 0 && position > 0) {
            const double perSecond = position / seconds;
            rate = "  " + FormatBytes(static_cast<uint64_t>(perSecond)) + "/s";
            if (m_total > position) left = "  " + Duration((m_total - position) / perSecond) + " left";
        }
    }
    const size_t slash = m_current.rfind(KELVO_SEP[0]);
    const std::string file = m_current.empty() ? std::string() : "  " + m_current;
    const std::string name = slash == std::string::npos ? file : "  " + m_current.substr(slash + 1);
    // One column short of the width: a line that fills it would wrap on some
    // terminals and could no longer be cleared.
    const size_t width = (m_width != 0 ? m_width : kDefaultWidth) - 1;
    // The candidates run from the fullest to the shortest, and the first that fits is taken: the
    // directory goes first, then the rate, then the time left, and last the longer head.
    for (const std::string& text :
         {head + file + rate + left, head + name + rate + left, head + name + left, head + name, shortHead + name})
        if (text.size() <= width) return text;
    std::string text = shortHead + name;
    // Reached only when even the shortest candidate is too long, so this cuts and never pads.
    text.resize(width);
    return text;
}

// Expects the caller to hold m_lock and does not take it itself; the mutex is not recursive, so
// locking here would hang. A forced draw skips the interval check but still restarts the interval.
void CToolReport::Draw(bool force) {
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kDrawInterval) return;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // The new text overwrites the old one, and the erase sequence after it removes what a longer
    // earlier line left behind.
    std::fprintf(m_err, "\r%s\033[K", ProgressText(m_position, seconds).c_str());
    std::fflush(m_err);
    m_lineShown = true;
}

// Sizes and the list of files are taken from disk at the time of the call, so the output files and
// the archive should be finished by then. If the archive cannot be found, its name stays empty and
// the summary does not mention it.
CToolReport::Summary CToolReport::Collect(const ConversionOutcome& outcome, const std::string& archive,
                                          const std::string& log) const {
    Summary summary;
    summary.files = outcome.files;
    summary.warnings = outcome.warnings;
    summary.warningTexts = outcome.warningTexts;
    summary.lostLogLines = outcome.lostLogLines;
    summary.log = log;
    summary.cut = outcome.cut;
    summary.counted = outcome.counted;
    summary.counts = outcome.counts;
    if (summary.counted) summary.container = ContainerLacks(summary.counts, summary.cut.cut);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    struct stat archiveStat;
    if (!archive.empty() && stat(archive.c_str(), &archiveStat) == 0) {
        summary.archive = archive;
        summary.archiveBytes = static_cast<uint64_t>(archiveStat.st_size);
    }
    std::set<std::string> written;
    std::map<std::string, size_t> directoryIndex;
    for (const OutputFileState& f : summary.files) {
        // A failed file goes into this list alone: it counts in no directory and is not repeated
        // among the damaged ones.
        if (f.failed) {
            summary.failed.push_back(f);
            continue;
        }
        written.insert(f.name);
        // Decides which files the summary lists as damaged, while DumpFileLacks supplies the
        // words. A new kind of damage needs both places, or it is worded but not listed.
        if (f.incomplete || !f.dump.undecodedRecords.empty() || f.dump.missing != 0 || f.dump.mixed || f.unread ||
            !f.earlySources.empty())
            summary.damaged.push_back(f);
        const size_t slash = f.name.rfind(KELVO_SEP[0]);
        const std::string directory = slash == std::string::npos ? "." : f.name.substr(0, slash);
        // The map finds a directory's place in the vector, and the vector keeps the order of first
        // appearance. Files d/a, e/b and d/c give d with 2 files, then e with 1. A name without a
        // separator counts under ".".
        auto at = directoryIndex.find(directory);
        if (at == directoryIndex.end()) {
            at = directoryIndex.emplace(directory, summary.directories.size()).first;
            summary.directories.push_back(DirectoryCount{directory, 0, 0});
        }
        DirectoryCount& d = summary.directories[at->second];
        ++d.files;
        struct stat st;
        // If the size cannot be read, the file still counts but adds no bytes.
        if (stat((m_outputDirectory + KELVO_SEP + f.name).c_str(), &st) == 0)
            d.bytes += static_cast<uint64_t>(st.st_size);
    }
    const std::vector<std::string> present = ListFiles(m_outputDirectory, kOutputRoot, true, false);
    for (const std::string& name : present) {
        if (written.count(name) != 0) continue;
        // A file that failed in this run is named among the failures.
        bool failedHere = false;
        for (const OutputFileState& f : summary.failed) failedHere = failedHere || f.name == name;
        struct stat a, b;
        // The archive may lie inside the output tree under a differently spelled path, so device
        // and inode are compared instead of names. Otherwise it would be listed as left over from
        // an earlier run.
        const bool isArchive = !archive.empty() && stat(archive.c_str(), &a) == 0 &&
                               stat((m_outputDirectory + KELVO_SEP + name).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                               a.st_ino == b.st_ino;
        if (!failedHere && !isArchive) summary.earlier.push_back(name);
    }
    return summary;
}

// Without full, only problems are printed, and nothing at all when Damaged() is false.
// Directories, archive, input, warnings and earlier files belong to the full form.
void CToolReport::PrintSummary(const Summary& s, FILE* out, bool full) const {
    if (!full && !s.Damaged()) return;
    std::fprintf(out, "Summary:\n");
    if (full) {
        if (s.directories.empty()) std::fprintf(out, "  no files written\n");
        for (const DirectoryCount& d : s.directories)
            std::fprintf(out, "  %-16s %5" PRIu64 " %-5s  %10s\n", d.directory.c_str(), d.files,
                         d.files == 1 ? "file" : "files", FormatBytes(d.bytes).c_str());
        if (!s.archive.empty())
            std::fprintf(out, "  archive %s  %s\n", Shown(s.archive).c_str(), FormatBytes(s.archiveBytes).c_str());
        if (s.Fingerprint().known)
            std::fprintf(out, "  input %s, SHA-256 %s\n", Counted(s.Fingerprint().bytes, "byte", "bytes").c_str(),
                         s.Fingerprint().sha256.c_str());
        else if (s.counted)
            std::fprintf(out, "  input SHA-256 not known: the input was not read to its end\n");
        std::fprintf(out, "  %s, %.1f s\n", Counted(s.warnings, "warning", "warnings").c_str(), s.seconds);
        for (const std::string& w : s.warningTexts) std::fprintf(out, "    %s\n", Chomped(w).c_str());
        // Fewer texts may be kept than warnings counted: 25 warnings with 20 texts end in "... and
        // 5 more", with a pointer to the log or to the option that writes one.
        if (s.warnings > s.warningTexts.size())
            std::fprintf(out, "    ... and %" PRIu64 " more%s\n", s.warnings - s.warningTexts.size(),
                         s.log.empty() ? " (-log records them all)" : " (in the execution log)");
    }
    if (!s.failed.empty()) {
        std::fprintf(out, "  %s could not be written:\n", Counted(s.failed.size(), "output", "outputs").c_str());
        PrintList(out, s.failed, [](const OutputFileState& f) { return f.name + ": " + FailureReason(f); });
    }
    if (!s.damaged.empty()) {
        // One unread file is enough to change the heading for the whole list, since such a file
        // may itself be complete.
        bool unread = false;
        for (const OutputFileState& f : s.damaged) unread = unread || f.unread;
        std::fprintf(out, "  %s %s:\n", Counted(s.damaged.size(), "file is", "files are").c_str(),
                     unread ? "incomplete or unread" : "incomplete");
        PrintList(out, s.damaged, [](const OutputFileState& f) { return f.name + ": " + DamageText(f); });
    }
    if (s.cut.cut) {
        std::fprintf(out, "  the system dump is cut off: the record at offset %s is not whole\n",
                     LongOffsetText(s.cut.offset).c_str());
    }
    for (const ContainerLack& lack : s.container) {
        if (lack.kind != ContainerLack::Kind::UnknownRecords) {
            if (lack.atOffset)
                std::fprintf(out, "  %s (at %s)\n", lack.text.c_str(), OffsetText(lack.offset).c_str());
            else
                std::fprintf(out, "  %s\n", lack.text.c_str());
            continue;
        }
        // The records of unknown type, the first ones by their offsets.
        std::fprintf(out, "  %s:\n", lack.text.c_str());
        for (const UnknownRecord& r : s.counts.unknownRecords)
            std::fprintf(out, "    %s: %s\n", OffsetText(r.offset).c_str(), UnknownRecordText(r).c_str());
        // The counter covers all records of unknown type, the list only those held with their
        // offsets, so the difference is given as a number.
        if (s.counts.unknown > s.counts.unknownRecords.size())
            std::fprintf(out, "    ... and %" PRIu64 " more\n", s.counts.unknown - s.counts.unknownRecords.size());
    }
    if (s.lostLogLines != 0)
        std::fprintf(out, "  the execution log %s lacks %s: they could not be written\n", Shown(s.log).c_str(),
                     Counted(s.lostLogLines, "line", "lines").c_str());
    // These files were found below the output root but not written in this run. They are no
    // damage, so the short form leaves them out.
    if (full && !s.earlier.empty()) {
        std::fprintf(out, "  %s below %s%s%s %s not written by this conversion (kept, not packed):\n",
                     Counted(s.earlier.size(), "file", "files").c_str(), Shown(m_outputDirectory).c_str(), KELVO_SEP,
                     kOutputRoot, s.earlier.size() == 1 ? "was" : "were");
        PrintList(out, s.earlier, [](const std::string& name) { return Shown(name); });
    }
}

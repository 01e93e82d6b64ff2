/*
 * Runs one comparison from its options to an exit status. RunCompare builds a CCompareRun whose
 * Exec settles the two sides, converts those that are dumps, reads the manifest and file list of
 * those that are directories, and then hands both trees to CompareTrees. The two CompareSide
 * entries carry the state from step to step: a side's root must be set before it is converted,
 * listed or compared. A stop signal is looked for after the conversions and again after the
 * comparison. The destructor removes the temporary trees, whichever way Exec returned.
 */
#include "tool/Compare.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/OptionManager.h"
#include "common/TreeNames.h"
#include "tool/ConfigManifest.h"
#include "tool/ExitStatus.h"
#include "tool/JsonRead.h"
#include "tool/ToolFiles.h"
#include "tool/ToolOptions.h"
#include "tool/ToolSignals.h"
#include "tool/ToolTemporary.h"
#include "tool/ToolText.h"

namespace {

// Units kept per file in the document.
constexpr size_t kKeptUnits = 1000;

}  // namespace

// lstat does not follow links, so a symbolic link in the file's place fails the regular file test
// even when its target has the stated size.
bool SourceStandsInTree(const std::string& root, const ConfigFileSource& source) {
    struct stat st;
    const std::string file = root + "/" + source.name;
    return lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == source.bytes;
}

// Lines that do not parse are passed over, so true means only that the file was opened, and
// sources may still be empty. Exec ignores the result: a directory without a manifest is compared
// all the same, only without knowing where its bytes came from.
bool ReadSideManifest(const std::string& path, CompareSide* side) {
    std::ifstream in(path);
    if (!in) return false;
    side->manifest = path;
    for (std::string line; std::getline(in, line);) {
        ConfigFileSource source;
        std::string error;
        if (!ReadManifestLine(line, &source, &error)) continue;
        // A line of another run (the file since rewritten, or gone) tells nothing about this file.
        if (!SourceStandsInTree(side->root, source)) continue;
        const std::string name = source.name;
        side->sources[name] = std::move(source);  // the last line of a name counts
    }
    return true;
}

// ---- running it ----

namespace {

bool StopAsked() { return StopSignal() != 0; }

// The dump type options of the conversions, as given.
std::vector<std::string> DumpTypeOptions(const CConversionOptions* options) {
    std::vector<std::string> names;
    // An empty list asks for all types, and both the full mask and no type bit at all end in one.
    // Only a partial choice yields names.
    const uint64_t flags = options->GetFlags() & CConversionOptions::FLAG_DUMP_TYPES;
    if (flags == CConversionOptions::FLAG_DUMP_TYPES) return names;
    for (const DumpTypeRow& type : kDumpTypes)
        if ((flags & type.flag) != 0) names.push_back(type.option);
    return names;
}

// stat follows links here, so a symbolic link to a directory can be given as a side.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class CCompareRun {
public:
    CCompareRun(const ToolOptions& tool, const CConversionOptions* options, CompareSideCheck check)
        : m_tool(tool), m_options(options), m_check(check), m_json(tool.json) {
        m_side[0].label = "A";
        m_side[1].label = "B";
    }
    // An empty m_temporary means that Prepare was refused or needed no temporary directory, and
    // nothing is removed.
    ~CCompareRun() {
        if (m_temporary.empty()) return;
        // The two trees go at once (freeing a tree's blocks takes the kernel
        // about as long as writing it did), then what holds them.
        std::vector<std::thread> removals;
        for (const CompareSide& side : m_side) {
            // A kept root is the user's own directory or lies below -d, and must never be removed.
            if (side.kept || side.root.empty()) continue;
            try {
                removals.emplace_back([&side] { RemoveTemporaryTree(side.root.c_str()); });
            } catch (const std::system_error&) {
                // No thread: the whole tree is removed below.
            }
        }
        // The threads hold references into m_side, so they must be joined before the members are
        // destroyed.
        for (std::thread& t : removals) t.join();
        HoldTemporaryTree(nullptr);
        RemoveTemporaryTree(m_temporary.c_str());
    }

    int Exec() {
        const auto start = std::chrono::steady_clock::now();
        // A refusal returns without passing through Finish, so no JSON document is printed for it,
        // only the line on stderr.
        if (const int refused = Prepare()) return refused;
        // The first stop signal ends the conversions at their next boundary
        // and the comparison at its next file; a second ends at once, the
        // temporary tree removed first.
        InstallStopHandler(StopRules());
        const std::vector<std::string> types = DumpTypeOptions(m_options);
        std::vector<std::string> messages;
        ConvertDumpSides(m_side, 2, types, m_options->GetSalvageMode(), &messages);
        // Asked before the exit statuses are looked at: a side ended by a signal has a nonzero
        // status too and would otherwise be reported as one that could not be converted.
        if (StopSignal() != 0) return Interrupted(start, "converting " + Converting());
        for (CompareSide& side : m_side) {
            if (!side.isDump) {
                ReadSideManifest(side.root + "/" + kCompareManifestName, &side);
                ListSideFiles(&side);
            }
        }
        for (size_t s = 0; s < 2; ++s) {
            const CompareSide& side = m_side[s];
            // A damaged dump still has a tree worth comparing; other nonzero statuses end the run
            // here.
            if (!side.isDump || side.exitStatus == 0 || side.exitStatus == kExitDamaged) continue;
            std::fputs(messages[s].c_str(), stderr);
            m_error = "--compare: " + side.label + " (" + side.input + ") could not be converted";
            std::fprintf(stderr, "%s: %s\n", kProgram, m_error.c_str());
            // Both ways out give kExitTrouble. A side that itself ended with that status gets no
            // JSON document, while another failure is written into one by Finish, with m_error.
            if (side.exitStatus == kExitTrouble) return kExitTrouble;
            return Finish(start, kExitTrouble);
        }
        // With 1200 changed units in one configuration file, 1000 are kept and 200 are only
        // counted in unitsLeftOut.
        m_comparison = CompareTrees(m_side[0], m_side[1], kKeptUnits, StopAsked);
        if (StopSignal() != 0) return Interrupted(start, "comparing");
        const bool damaged = m_side[0].Damaged() || m_side[1].Damaged();
        // Damage outranks the result: two trees that compare equal still give kExitDamaged when
        // either side is damaged, since what was lost may have differed.
        const int status = damaged ? kExitDamaged : m_comparison.Differ() ? kExitDifferent : kExitSame;
        if (!m_json) std::fputs(CompareText(m_side[0], m_side[1], m_comparison).c_str(), stdout);
        if (damaged)
            std::fprintf(stderr, "%s: %s damaged: the comparison is of what could be delivered (%s)\n", kProgram,
                         m_side[0].Damaged() && m_side[1].Damaged() ? "A and B are"
                         : m_side[0].Damaged()                      ? "A is"
                                                                    : "B is",
                         m_json ? "see the report" : "see above");
        return Finish(start, status);
    }

private:
    // Sides and where they are converted; a refusal's status, or 0.
    int Prepare() {
        const bool keep = (m_options->GetFlags() & CConversionOptions::FLAG_OUTDIR) != 0;
        const std::string base = keep ? m_options->GetOutputDirectory() : std::string();
        for (int s = 0; s < 2; ++s) {
            CompareSide& side = m_side[s];
            side.input = m_tool.compareSides[s];
            const std::string sub = s == 0 ? "a" : "b";
            // "-" is tested first, so it means standard input even where a directory of that name
            // exists.
            if (side.input != "-" && IsDirectory(side.input)) {
                if (!IsDirectory(side.input + "/" KELVO_TREE_ROOT))
                    return RefuseSide(side.input, "a directory without a " KELVO_TREE_ROOT
                                                  " tree (neither a system dump nor an "
                                                  "output directory)");
                side.root = side.input;
                continue;
            }
            // "-" (standard input) keeps its name: its conversion reads it as -i - does.
            side.isDump = true;
            // With -d out the sides go to out/a and out/b. A tree already there is refused, as its
            // old files would be compared along with the new ones.
            if (keep) {
                side.root = base + "/" + sub;
                if (IsDirectory(side.root + "/" KELVO_TREE_ROOT))
                    return RefuseSide(side.root, "already holds a " KELVO_TREE_ROOT
                                                 " tree (-d names where both conversions are kept)");
            }
        }
        if (m_side[0].input == "-" && m_side[1].input == "-")
            return RefuseSide("-", "standard input can be read once, for one side only");
        // Both sides are checked before either is converted, so that a side
        // that cannot be read does not wait for the other's whole conversion.
        const bool withConfig = m_options->IsConvertDumpSM(0xFFFFFFFFu);
        for (const CompareSide& side : m_side) {
            if (!side.isDump || m_check == nullptr) continue;
            // "-" is standard input, as a conversion reads it.
            const std::string problem = m_check(side.input == "-" ? kStandardInput : side.input, side.root, withConfig);
            if (!problem.empty()) return RefuseSide(side.label + " (" + side.input + ")", problem);
        }
        // The temporary directory is made last, so a refusal above leaves nothing behind to
        // remove.
        if (keep || (!m_side[0].isDump && !m_side[1].isDump)) return 0;
        std::string pattern;
        m_temporary = MakeTemporaryDirectory("kelvotool-compare", &pattern);
        if (m_temporary.empty()) {
            std::fprintf(stderr, "%s: --compare: cannot make a temporary directory for %s: %s\n", kProgram,
                         pattern.c_str(), std::strerror(errno));
            return kExitTrouble;
        }
        // m_temporary is not changed after this, so the pointer stays valid until the destructor
        // gives up the hold.
        HoldTemporaryTree(m_temporary.c_str());
        for (int s = 0; s < 2; ++s) {
            if (!m_side[s].isDump) continue;
            m_side[s].root = m_temporary + (s == 0 ? "/a" : "/b");
            // Clearing kept is what lets the destructor remove this root; a directory side in the
            // same run keeps its own.
            m_side[s].kept = false;
        }
        return 0;
    }
    // The sides whose conversion a stop ended: "A", "B" or "A and B".
    std::string Converting() const {
        std::string names;
        for (const CompareSide& side : m_side) {
            if (!side.isDump || side.exitStatus <= kExitSignalBase) continue;
            names += (names.empty() ? "" : " and ") + side.label;
        }
        // A signal that came after both conversions had ended leaves no side with a signal status,
        // and then both are named.
        return names.empty() ? "A and B" : names;
    }
    int RefuseSide(const std::string& path, const std::string& reason) {
        std::fprintf(stderr, "%s: --compare %s: %s\n", kProgram, path.c_str(), reason.c_str());
        return kExitTrouble;
    }
    int Interrupted(std::chrono::steady_clock::time_point start, const std::string& doing) {
        const int signal = StopSignal() != 0 ? StopSignal() : SIGINT;
        // Set before Finish, which puts it into the JSON document. The status returned is
        // kExitSignalBase plus the signal's number, so SIGINT, number 2, gives the base plus 2.
        m_interrupted = SignalName(signal);
        std::fprintf(stderr, "%s: interrupted by %s; the comparison stopped while %s\n", kProgram,
                     m_interrupted.c_str(), doing.c_str());
        return Finish(start, kExitSignalBase + signal);
    }
    // Prints the JSON document if one was asked for and passes the status through unchanged, so
    // the document and the process state the same one.
    int Finish(std::chrono::steady_clock::time_point start, int status) {
        if (m_json) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf(
                "%s\n",
                CompareJson(m_side[0], m_side[1], m_comparison, m_error, m_interrupted, status, seconds).c_str());
        }
        std::fflush(stdout);
        return status;
    }

    const ToolOptions& m_tool;
    const CConversionOptions* m_options;
    CompareSideCheck m_check;
    bool m_json;
    CompareSide m_side[2];
    Comparison m_comparison;
    std::string m_temporary;
    std::string m_error;
    std::string m_interrupted;
};

}  // namespace

// The run is a temporary object: its destructor has removed the temporary trees by the time the
// status reaches the caller.
int RunCompare(const ToolOptions& tool, const CConversionOptions& options, CompareSideCheck check) {
    return CCompareRun(tool, &options, check).Exec();
}

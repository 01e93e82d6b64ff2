// The stream trial: converts random damaged containers with kelvotool and
// holds each dump file to what its stream truly held (StreamTrialCase.h).
// Run by hand, not by ctest; --help says how.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "StreamTrialCase.h"

// Hands case numbers to a pool of worker threads, each of which builds a container, runs the tool
// on it twice as a child process, has the outcome judged and adds it to one shared tally. The
// tally is guarded by its own mutex and is read without it only after the workers have been
// joined. A case is fixed by the seed and its index alone, not by the thread that ran it, so a
// single one can be run again. Each case works in its own subdirectory of a scratch directory made
// for the run, which is removed before the figures are printed. Self-check mode takes the same
// path through the workers but stops after building the case and prints a shorter result.
extern char** environ;

using namespace kelvotrial;

namespace {

// Goes to stdout for --help and to stderr after a bad argument. The defaults written here for
// --count, --seed and --show repeat the initial values in Settings, so change both together.
const char kUsage[] =
    "usage: kelvo_stream_trial [--tool build/kelvotool] [--count 1000] [--seed 1] [--case I]\n"
    "                          [--jobs N] [--keep DIR] [--work DIR] [--show 20]\n"
    "\n"
    "Builds --count random containers (case 0 to count-1 of --seed; --case I: that one\n"
    "alone, to reproduce a failure), each with a few dump streams whose records come\n"
    "reordered, repeated, sent again, re-collected with new data, dropped, undecodable\n"
    "or of unknown type, the container perhaps cut or without its final report, and\n"
    "runs on each, --jobs at a time (default: one per processor):\n"
    "    kelvotool -i c.dmp -d out --json -nodisp\n"
    "    kelvotool --verify -i c.dmp --json\n"
    "Then every stream that came whole must have its dump file hold its records once,\n"
    "in order (a re-collection that came whole wins); every other stream must be named\n"
    "as damaged; the exit status is 0 only for a container without damage, else 3\n"
    "(1 or 3 when it is cut inside a record); --verify exits 0 exactly when the\n"
    "conversion does, else 1. Prints the figures and the first --show failures with\n"
    "their seed and case; --keep DIR receives each failing container (.dmp), what it\n"
    "holds and what went wrong (.txt) and the conversion's report (.json).\n"
    "--work DIR: where the containers and outputs are made (default $TMPDIR or /tmp).\n"
    "--self-check: runs no tool; checks that each stream's truth follows from what the\n"
    "split can see of its records (numbers, bytes, last-record flags).\n"
    "Exit status: 0 no failure, 1 failures, 2 usage.\n";

// Finds the running program through Linux's /proc, so that the default tool is the one beside it
// whatever the working directory. A program at /opt/b/trial gives "/opt/b"; one directly under the
// root gives "", which still works because the caller appends "/kelvotool".
std::string ThisDirectory() {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return ".";
    const std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Runs the tool with stdout and stderr into files; its exit status, -1 when
// it did not exit by itself within the time allowed.
int Run(const std::string& tool, const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    // argv holds pointers into tool and args, which must stay alive and unchanged until the spawn;
    // posix_spawn takes char* for historical reasons and does not write to the strings. The list
    // has to end in a null pointer.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin on /dev/null the child cannot wait for input from the terminal or take any of it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn takes a path and does not search PATH. It returns the error number itself
    // instead of setting errno, hence the test of rc.
    const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    for (;;) {
        // Waits for this pid and no other: the other workers have children of their own, and
        // waiting for any child would take their exit statuses. WNOHANG returns 0 while the child
        // still runs, which lets the loop watch the deadline.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // After SIGKILL the child still has to be reaped, or it would stay a zombie for the
            // rest of the run; this wait may block because the kill cannot be ignored.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A child ended by a signal has no exit status. The -1 cannot be mistaken for a real one, as
    // those lie between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One row of the table by kind of damage. The last four fields count findings, while streams
// counts the visible streams that had the kind.
struct KindRow {
    uint64_t streams = 0, wrong = 0, notNamed = 0, falseAlarm = 0, lost = 0;
};

// Shared by all workers. Whoever adds to it holds lock, and since std::mutex is not recursive,
// Count must not be called with it held. Of sum only the counters are filled: the findings are
// tallied by kind in the array and kept as text in failures, because their stream pointers would
// not outlive the case.
struct Totals {
    std::mutex lock;
    uint64_t containers = 0, clean = 0;
    Judgement sum;
    uint64_t findings[Finding::kFindingKinds] = {};
    KindRow streamKinds[kStreamKindCount + 1];                 // the last: nothing done to the stream
    uint64_t containerKinds[kContainerKindCount + 1][2] = {};  // containers, exit mismatches; the last: none
    std::vector<std::pair<uint64_t, std::string>> failures;    // by case
    std::vector<std::string> errors;                           // the trial's own
};

// Adds one judged case under a single hold of the lock, so the findings of a case stay next to
// each other in failures. The judgement must have been made from this very TrialCase object and
// not from a copy, since findings are matched to streams by address.
void Count(Totals* t, const TrialCase& c, const Judgement& j) {
    std::lock_guard<std::mutex> guard(t->lock);
    ++t->containers;
    if (c.clean) ++t->clean;
    t->sum.streams += j.streams;
    t->sum.unseen += j.unseen;
    t->sum.whole += j.whole;
    t->sum.wholeRight += j.wholeRight;
    t->sum.damaged += j.damaged;
    t->sum.damagedNamed += j.damagedNamed;
    t->sum.namedWhole += j.namedWhole;
    for (const Stream& s : c.streams) {
        if (!s.visible) continue;
        for (unsigned b = 0; b <= kStreamKindCount; ++b) {
            // A stream counts in the row of every kind it has, and in the extra last row only when
            // it has none. With kinds = 5 (bits 0 and 2) it goes into rows 0 and 2; with kinds = 0
            // into row 12. The rows can therefore add up to more than the number of streams.
            if (b == kStreamKindCount ? s.kinds != 0 : (s.kinds & (1u << b)) == 0) continue;
            KindRow& row = t->streamKinds[b];
            ++row.streams;
            for (const Finding& f : j.findings) {
                // Container findings have a null stream, so they never match here.
                if (f.stream != &s) continue;
                row.wrong += f.kind == Finding::kWholeWrong;
                row.notNamed += f.kind == Finding::kNotNamed;
                row.falseAlarm += f.kind == Finding::kFalseAlarm;
                row.lost += f.kind == Finding::kLacksIntact;
            }
        }
    }
    const bool exitWrong = std::any_of(j.findings.begin(), j.findings.end(),
                                       [](const Finding& f) { return f.kind == Finding::kExitStatus; });
    // Same scheme as for the streams: one row for each bit set, the last for a container with
    // none. The second column grows by at most one per container, however many findings it has.
    for (unsigned b = 0; b <= kContainerKindCount; ++b) {
        if (b == kContainerKindCount ? c.kinds != 0 : (c.kinds & (1u << b)) == 0) continue;
        ++t->containerKinds[b][0];
        t->containerKinds[b][1] += exitWrong;
    }
    for (const Finding& f : j.findings) {
        ++t->findings[f.kind];
        // One entry for each finding, so a single container can account for several of the
        // failures printed. The case index goes along as the sort key.
        t->failures.emplace_back(c.index, "seed " + std::to_string(c.seed) + " case " + std::to_string(c.index) + ": " +
                                              (f.stream != nullptr ? f.stream->name + ": " : "") + f.text);
    }
}

// only = -1 means that no single case was asked for, and jobs = 0 that main is to choose the
// number. work first holds the parent directory given by the user, then the directory made for
// this run. The workers read the settings without a lock, so nothing may change them once the
// threads have started.
struct Settings {
    std::string tool;
    uint64_t count = 1000;
    uint64_t seed = 1;
    int64_t only = -1;
    unsigned jobs = 0;
    std::string keep;
    std::string work;
    size_t show = 20;
    bool selfCheck = false;
};

// Saves what is needed to study a failing case. It reads the tool's stderr and report from dir, so
// it has to run before RunCase removes that directory. Seed and index are both in the file names,
// which keeps cases of different seeds apart in one directory.
void Keep(const Settings& set, const TrialCase& c, const Judgement& j, const std::string& dir) {
    const std::string base = set.keep + "/seed-" + std::to_string(c.seed) + "-case-" + std::to_string(c.index);
    kelvotest::WriteFileBytes(base + ".dmp", c.container);
    std::string text = c.Describe() + "found:\n";
    for (const Finding& f : j.findings)
        text += "  " + (f.stream != nullptr ? f.stream->name + ": " : "") + f.text + "\n";
    text += "kelvotool's stderr:\n" + kelvotest::ReadTextFile(dir + "/conv.err");
    text += "to run it again: kelvo_stream_trial --seed " + std::to_string(c.seed) + " --case " +
            std::to_string(c.index) + "\n";
    const std::string bytes = text;
    kelvotest::WriteFileBytes(base + ".txt", Bytes(bytes.begin(), bytes.end()));
    const std::string json = kelvotest::ReadTextFile(dir + "/conv.json");
    kelvotest::WriteFileBytes(base + ".json", Bytes(json.begin(), json.end()));
}

// Takes one case from building to tally. An exception leaves the case's directory behind; main
// catches it in the worker and later removes the whole scratch directory.
void RunCase(const Settings& set, uint64_t index, Totals* totals) {
    const TrialCase c = MakeCase(set.seed, index);
    if (set.selfCheck) {
        const std::string d = SelfCheck(c);
        // The lock is taken only after the check itself, so that just the recording is serialised.
        std::lock_guard<std::mutex> guard(totals->lock);
        ++totals->containers;
        if (!d.empty())
            totals->errors.push_back("seed " + std::to_string(c.seed) + " case " + std::to_string(index) + ": " + d);
        return;
    }
    // Each index is handed to one worker only, so no two share this directory.
    const std::string dir = set.work + "/c" + std::to_string(index);
    mkdir(dir.c_str(), 0755);
    kelvotest::WriteFileBytes(dir + "/c.dmp", c.container);
    ToolResult conversion, verify;
    conversion.status = Run(set.tool, {"-i", dir + "/c.dmp", "-d", dir + "/out", "--json", "-nodisp"},
                            dir + "/conv.json", dir + "/conv.err");
    conversion.json = kelvotest::ReadTextFile(dir + "/conv.json");
    verify.status =
        Run(set.tool, {"--verify", "-i", dir + "/c.dmp", "--json"}, dir + "/verify.json", dir + "/verify.err");
    // Judging needs the output directory, and Count and Keep need c and the judgement, so the
    // removal of dir comes last.
    const Judgement j = Judge(c, dir + "/out", conversion, verify);
    Count(totals, c, j);
    if (!j.findings.empty() && !set.keep.empty()) Keep(set, c, j, dir);
    kelvotest::RemoveTree(dir);
}

// Prints one aligned figure. The casts to unsigned long long here and below make the argument fit
// %llu on platforms where uint64_t is another type.
void Line(const char* label, uint64_t value, const std::string& note = "") {
    std::printf("  %-52s %8llu%s\n", label, static_cast<unsigned long long>(value), note.c_str());
}

// Runs after the workers are joined, so it needs no lock. It sorts the failures in place, which is
// why the totals are not const.
void Print(const Settings& set, Totals& t, double seconds) {
    std::printf("Stream trial: seed %llu, %s, tool %s, %u jobs, %.1f s\n\n", static_cast<unsigned long long>(set.seed),
                set.only >= 0 ? ("case " + std::to_string(set.only)).c_str()
                              : ("cases 0 to " + std::to_string(set.count - 1)).c_str(),
                set.tool.c_str(), set.jobs, seconds);
    const Judgement& s = t.sum;
    Line("containers", t.containers, "  (" + std::to_string(t.clean) + " without damage: expected exit 0)");
    Line("  exit-status mismatches", t.findings[Finding::kExitStatus]);
    Line("  --verify disagreeing with the conversion", t.findings[Finding::kVerifyDisagrees]);
    Line("  no JSON report (or the tool did not exit)", t.findings[Finding::kNoReport]);
    Line("streams", s.streams, "  (and " + std::to_string(s.unseen) + " never seen by the split: not checked)");
    Line("  came whole", s.whole);
    Line("    and are whole", s.wholeRight);
    // Derived, not counted: this relies on wholeRight being a part of whole, and likewise
    // damagedNamed of damaged further down, or the unsigned difference would wrap.
    Line("    but are wrong", s.whole - s.wholeRight);
    Line("    named as damaged", s.namedWhole,
         "  (" + std::to_string(t.findings[Finding::kFalseAlarm]) + " of them without a damaged copy: failures)");
    Line("  not whole", s.damaged);
    Line("    named as damaged", s.damagedNamed);
    Line("    not named", s.damaged - s.damagedNamed);
    Line("    missing a record that came intact (no re-collection)", t.findings[Finding::kLacksIntact]);

    std::printf("\n  %-30s %8s %12s %10s %12s %12s\n", "streams by what was done", "streams", "whole wrong",
                "not named", "false alarm", "intact lost");
    for (unsigned b = 0; b <= kStreamKindCount; ++b) {
        const KindRow& r = t.streamKinds[b];
        std::printf("  %-30s %8llu %12llu %10llu %12llu %12llu\n",
                    b == kStreamKindCount ? "nothing" : StreamKindName(b), static_cast<unsigned long long>(r.streams),
                    static_cast<unsigned long long>(r.wrong), static_cast<unsigned long long>(r.notNamed),
                    static_cast<unsigned long long>(r.falseAlarm), static_cast<unsigned long long>(r.lost));
    }
    std::printf("\n  %-30s %10s %16s\n", "containers by what was done", "containers", "exit mismatches");
    for (unsigned b = 0; b <= kContainerKindCount; ++b)
        std::printf("  %-30s %10llu %16llu\n", b == kContainerKindCount ? "nothing" : ContainerKindName(b),
                    static_cast<unsigned long long>(t.containerKinds[b][0]),
                    static_cast<unsigned long long>(t.containerKinds[b][1]));

    // Workers finish in any order, so sorting by case makes the list, and which failures fall
    // under --show, independent of --jobs. The sort is stable to keep the findings of one case in
    // the order in which they were judged.
    std::stable_sort(t.failures.begin(), t.failures.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!t.failures.empty()) {
        std::printf("\n%zu failures; the first %zu (kelvo_stream_trial --seed S --case I [--keep DIR] repeats one):\n",
                    t.failures.size(), std::min(set.show, t.failures.size()));
        for (size_t i = 0; i < t.failures.size() && i < set.show; ++i)
            std::printf("  %s\n", t.failures[i].second.c_str());
    } else {
        std::printf("\nno failures\n");
    }
    for (const std::string& e : t.errors) std::printf("trial error: %s\n", e.c_str());
    if (!set.keep.empty() && !t.failures.empty()) std::printf("failing containers kept in %s\n", set.keep.c_str());
}

// Accepts the text only if all of it is a number: "" and "12x" fail. Base 0 lets the prefix choose
// the base, so "0x10" is 16 and "010" is 8.
bool Number(const char* text, uint64_t* value) {
    char* end = nullptr;
    *value = std::strtoull(text, &end, 0);
    return end != text && *end == '\0';
}

}  // namespace

// Reads the options, prepares the directories, runs the workers and turns the result into the exit
// status.
int main(int argc, char** argv) {
    Settings set;
    set.tool = ThisDirectory() + "/kelvotool";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--self-check") {
            set.selfCheck = true;
            continue;
        }
        uint64_t n = 0;
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        // Every option from here on takes a value. ok starts false when none follows, and a
        // numeric option whose value is refused makes its own condition false, so it falls through
        // to the final else like an unknown name. Thus --jobs 0 and --jobs 300 are both reported
        // as bad arguments.
        bool ok = hasValue;
        if (a == "--tool")
            set.tool = value;
        else if (a == "--keep")
            set.keep = value;
        else if (a == "--work")
            set.work = value;
        else if (a == "--count" && (ok = ok && Number(value, &n) && n > 0))
            set.count = n;
        else if (a == "--seed" && (ok = ok && Number(value, &n)))
            set.seed = n;
        else if (a == "--case" && (ok = ok && Number(value, &n)))
            set.only = static_cast<int64_t>(n);
        else if (a == "--jobs" && (ok = ok && Number(value, &n) && n > 0 && n <= 256))
            set.jobs = static_cast<unsigned>(n);
        else if (a == "--show" && (ok = ok && Number(value, &n)))
            set.show = n;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "kelvo_stream_trial: bad argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
        // Steps over the value just used; the options without one have already gone on with
        // continue.
        ++i;
    }
    // Checked once before any work, so a mistyped path gives one message and status 2 instead of a
    // failure in every case.
    if (access(set.tool.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "kelvo_stream_trial: %s: %s\n", set.tool.c_str(), std::strerror(errno));
        return 2;
    }
    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed.
    if (set.jobs == 0) set.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!set.keep.empty()) mkdir(set.keep.c_str(), 0755);
    // The tool is found by the path given, whatever the working directory.
    if (set.tool.find('/') == std::string::npos) set.tool = "./" + set.tool;
    std::string workParent = set.work;
    try {
        if (workParent.empty()) {
            set.work = kelvotest::MakeTempDir("trial");
        } else {
            // A fresh directory is made inside the one given, because the run ends by removing
            // set.work with all its contents, and the user's own directory must survive that.
            // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
            std::string tmpl = workParent + "/kelvo-trial-XXXXXX";
            if (mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("cannot make a directory in " + workParent);
            set.work = tmpl;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvo_stream_trial: %s\n", e.what());
        return 2;
    }

    Totals totals;
    // A single worker takes the cases in rising order, so the errors are listed in that order
    // without sorting.
    if (set.selfCheck) set.jobs = 1;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<uint64_t> next{0};
    // For --case 37 total is 1: one worker starts, draws i = 0 and runs index 37.
    const uint64_t total = set.only >= 0 ? 1 : set.count;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::min<uint64_t>(set.jobs, total); ++w) {
        workers.emplace_back([&] {
            // The atomic increment gives each number to one worker. Each worker draws one number
            // past the end before it stops, so next finishes above total, which does no harm.
            for (uint64_t i; (i = next++) < total;) {
                const uint64_t index = set.only >= 0 ? static_cast<uint64_t>(set.only) : i;
                try {
                    RunCase(set, index, &totals);
                } catch (const std::exception& e) {
                    // An exception leaving a thread function would end the whole program. It is
                    // recorded instead, the worker goes on with the next case, and the exit status
                    // becomes 1.
                    std::lock_guard<std::mutex> guard(totals.lock);
                    totals.errors.push_back("case " + std::to_string(index) + ": " + e.what());
                }
            }
        });
    }
    // The threads hold references to set, totals and next, so they must have ended before the
    // totals are read and the scratch directory is removed.
    for (std::thread& t : workers) t.join();
    kelvotest::RemoveTree(set.work);
    if (set.selfCheck) {
        std::printf("self-check: %llu containers, %zu whose truth the records do not tell\n",
                    static_cast<unsigned long long>(totals.containers), totals.errors.size());
        for (const std::string& e : totals.errors) std::printf("  %s", e.c_str());
        return totals.errors.empty() ? 0 : 1;
    }
    Print(set, totals, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Errors of the trial itself count like failures: a case that could not be carried out must
    // not pass as a success.
    return totals.failures.empty() && totals.errors.empty() ? 0 : 1;
}

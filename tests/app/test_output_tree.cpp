// A conversion is a good citizen in its caller's process and file system: it
// touches no signal disposition, reads and writes below <out>/dkc200 only
// through the directories it made and holds (links planted and directories
// swapped between or during the passes lead nowhere), never destroys an input
// that lies in its own output tree, never waits on a FIFO or device, and lets
// no exception reach its host.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "TraceCapture.h"
#include "common/ConversionReport.h"
#include "common/common.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr unsigned kSmConfig = KELVO_OPT_SM | KELVO_OPT_CONFIG;

// What a test does between the passes of the conversion it watches.
class BetweenPasses : public CConversionObserver {
public:
    explicit BetweenPasses(std::function<void(int)> f) : m_f(std::move(f)) {}
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    void OnPassBoundary(int pass) override { m_f(pass); }

private:
    std::function<void(int)> m_f;
};

// What a test does when an SM dump file is opened by the configuration
// pass (the hook takes a plain function).
std::function<void()> g_atRead;
void AtRead(const char*) {
    if (g_atRead) g_atRead();
}
struct ReadHookScope {
    explicit ReadHookScope(std::function<void()> f) {
        g_atRead = std::move(f);
        com_SetReadDumpHook(&AtRead);
    }
    ~ReadHookScope() {
        com_SetReadDumpHook(nullptr);
        g_atRead = nullptr;
    }
};

// Calls a function at each write to an output file.
class WriteWatcher : public CConversionObserver {
public:
    explicit WriteWatcher(std::function<void(const char*)> f) : m_f(std::move(f)) {}
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char* name, uint64_t) override { m_f(name); }

private:
    std::function<void(const char*)> m_f;
};

// An output tree with an SM dump in place, and a file outside it.
struct Tree {
    TempDir dir;
    std::string out = dir / "out";
    Tree() {
        mkdir(out.c_str(), 0755);
        SmallSmDump().WriteTo(dir / "c.dmp");
    }
    std::string Dump(const std::string& name) const { return out + "/dkc200/dump/" + name; }
};

}  // namespace

// ---- signal dispositions ----------------------------------------------------------------

namespace {
void HostSigbus(int, siginfo_t*, void*) {}

struct Dispositions {
    struct sigaction bus, segv;
};
Dispositions Current() {
    Dispositions d;
    sigaction(SIGBUS, nullptr, &d.bus);
    sigaction(SIGSEGV, nullptr, &d.segv);
    return d;
}
bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    const bool info = (a.sa_flags & SA_SIGINFO) != 0;
    if (info != ((b.sa_flags & SA_SIGINFO) != 0)) return false;
    const int kept = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    return (info ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler) &&
           (a.sa_flags & kept) == (b.sa_flags & kept);
}
bool Same(const Dispositions& a, const Dispositions& b) {
    return SameAction(a.bus, b.bus) && SameAction(a.segv, b.segv);
}
}  // namespace

// A host with its own handlers (or SIG_IGN) finds them untouched at every
// write of the conversion, the configuration pass included, and afterwards.
TEST(GoodCitizen, SignalDispositionsOfTheHostAreNeverTouched) {
    TempDir dir;
    BuildDemoContainer(2, 5, false).WriteTo(dir / "demo.dmp");
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "SIG_IGN" : "own handlers");
        const Dispositions saved = Current();
        struct sigaction host {};
        sigemptyset(&host.sa_mask);
        sigaddset(&host.sa_mask, SIGUSR1);
        if (ignore) {
            host.sa_handler = SIG_IGN;
        } else {
            host.sa_sigaction = &HostSigbus;
            host.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        }
        ASSERT_EQ(sigaction(SIGBUS, &host, nullptr), 0);
        ASSERT_EQ(sigaction(SIGSEGV, &host, nullptr), 0);
        const Dispositions before = Current();
        size_t writes = 0, changed = 0;
        int rc = 0, result = 0;
        {
            WriteWatcher watch([&](const char*) {
                ++writes;
                if (!Same(Current(), before)) ++changed;
            });
            const std::string out = dir / (ignore ? "o2" : "o1");
            mkdir(out.c_str(), 0755);
            result = ConvertWatched(dir / "demo.dmp", out, kSmConfig, nullptr, nullptr, &rc, &watch);
        }
        const Dispositions after = Current();
        sigaction(SIGBUS, &saved.bus, nullptr);
        sigaction(SIGSEGV, &saved.segv, nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_GT(writes, 100u);
        EXPECT_EQ(changed, 0u);
        EXPECT_TRUE(Same(after, before));
    }
}

// ---- the input is never an output --------------------------------------------------------

TEST(GoodCitizen, AnInputReachedThroughALinkIntoTheTreeIsRefusedAndKept) {
    struct Case {
        const char* name;
        const char* place;  // where the dump lies, relative to the output directory
        bool hardLink;      // the input is a hard link to it (else a symbolic link)
    };
    const Case cases[] = {
        {"SymlinkToAnOutputName", "dkc200/dump/dkcsm00.dmp", false},
        {"SymlinkToAnotherNameInTheTree", "dkc200/keep.dmp", false},
        {"HardLinkToAFileInTheDumpDirectory", "dkc200/dump/old.bin", true},
        {"HardLinkToAFileInTheConfigDirectory", "dkc200/config/x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir / "out";
        ASSERT_EQ(RunShell("mkdir -p '" + out + "/dkc200/dump' '" + out + "/dkc200/config'"), 0);
        SmallSmDump().WriteTo(out + "/" + c.place);
        const Bytes before = ReadFileBytes(out + "/" + c.place);
        const std::string input = dir / "in.dmp";
        if (c.hardLink)
            ASSERT_EQ(link((out + "/" + c.place).c_str(), input.c_str()), 0);
        else
            ASSERT_EQ(symlink((out + "/" + c.place).c_str(), input.c_str()), 0);
        int rc = 0;
        EXPECT_EQ(ConvertApi(input, out, kSmConfig | KELVO_OPT_TRACE, nullptr, (dir / "k.log").c_str(), &rc), -1);
        EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
        EXPECT_TRUE(ReadFileBytes(out + "/" + c.place) == before);
        const std::vector<std::string> lines = LogFileLines(dir / "k.log");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("!!! Error !!! The system dump file is in the output directory.(file=", 0), 0u)
            << lines[0];
    }
}

// ---- reads and writes confined to the tree ----------------------------------------------

// Between the passes an output is swapped for a link to an outside file, or
// for another file: the configuration pass and packing skip it with a warning
// naming it and never read it.
TEST(GoodCitizen, AnOutputSwappedBetweenThePassesIsNeverRead) {
    struct Case {
        const char* name;
        int pass;  // before which the swap happens
        bool link;
    };
    const Case cases[] = {
        {"LinkBeforePacking", 3, true},
        {"OtherFileBeforePacking", 3, false},
        {"LinkBeforeTheConfigurationPass", 2, true},
        {"OtherFileBeforeTheConfigurationPass", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const Bytes secret(3000, 'S');
        WriteFileBytes(t.dir / "secret", secret);
        chmod((t.dir / "secret").c_str(), 0600);
        const std::string victim = t.Dump("dkcsm01.dmp");
        BetweenPasses hook([&](int pass) {
            if (pass != c.pass) return;
            if (c.link) {
                ASSERT_EQ(unlink(victim.c_str()), 0);
                ASSERT_EQ(symlink((t.dir / "secret").c_str(), victim.c_str()), 0);
            } else {
                WriteFileBytes(victim + ".new", secret);
                ASSERT_EQ(rename((victim + ".new").c_str(), victim.c_str()), 0);
            }
        });
        TraceCapture trace;
        int rc = 0;
        ConversionOutcome outcome;
        EXPECT_EQ(ConvertWatched(t.dir / "c.dmp", t.out, kSmConfig | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "a.tgz",
                                 trace.path().c_str(), &rc, &hook, &outcome),
                  0);
        // Each attempt to read it (the configuration pass, packing) is one warning.
        const std::string warning =
            "!!! Warning !!! The file is not the one this conversion wrote; it is not read.(file=" + victim + ")";
        EXPECT_EQ(trace.Matching(warning).size(), trace.Matching("!!! Warning !!!").size());
        EXPECT_GE(trace.Matching(warning).size(), 1u);
        if (c.pass == 2) {
            EXPECT_FALSE(trace.Has("Open " + victim));
            // Its tables are missing, and the summary says why.
            bool named = false;
            for (const OutputFileState& f : outcome.files) {
                if (f.name != "dkc200/dump/dkcsm01.dmp") continue;
                named = f.unread && f.unreadReason == "not the file this conversion wrote";
            }
            EXPECT_TRUE(named);
        }
        // Not packed: only dkcsm00.dmp is in dump.tgz.
        EXPECT_EQ(RunShell("tar -tzf '" + t.out + "/dkc200/dump/dump.tgz' | grep -qx dkc200/dump/dkcsm00.dmp"), 0);
        EXPECT_NE(RunShell("tar -tzf '" + t.out + "/dkc200/dump/dump.tgz' | grep -q dkcsm01"), 0);
        EXPECT_TRUE(ReadFileBytes(t.dir / "secret") == secret);
    }
}

// The dump directory swapped for a link to an outside directory before
// packing (or the configuration pass): everything still goes to and comes
// from the directory the conversion made; the outside one is neither read
// nor written.
TEST(GoodCitizen, ADumpDirectorySwappedForALinkLeadsNowhere) {
    for (int pass : {2, 3}) {
        SCOPED_TRACE(pass);
        Tree t;
        const std::string outside = t.dir / "outside";
        const std::string moved = t.out + "/dkc200/dump.moved";
        BetweenPasses hook([&](int p) {
            if (p != pass) return;
            ASSERT_EQ(rename((t.out + "/dkc200/dump").c_str(), moved.c_str()), 0);
            ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
            for (const char* f : {"dkcsm00.dmp", "dkcsm01.dmp"}) WriteFileBytes(outside + "/" + f, Bytes(500, 'O'));
            ASSERT_EQ(symlink(outside.c_str(), (t.out + "/dkc200/dump").c_str()), 0);
        });
        TraceCapture trace;
        int rc = 0;
        EXPECT_EQ(ConvertWatched(t.dir / "c.dmp", t.out, kSmConfig | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "a.tgz",
                                 trace.path().c_str(), &rc, &hook),
                  0);
        EXPECT_FALSE(FileExists(outside + "/dump.tgz"));
        ASSERT_TRUE(FileExists(moved + "/dump.tgz"));
        for (const char* f : {"dkcsm00.dmp", "dkcsm01.dmp"}) {
            EXPECT_TRUE(ReadFileBytes(outside + "/" + f) == Bytes(500, 'O')) << f;
            EXPECT_EQ(RunShell("tar -xzOf '" + moved + "/dump.tgz' dkc200/dump/" + f + " | cmp -s - '" + moved + "/" +
                               f + "'"),
                      0)
                << f;
        }
        EXPECT_TRUE(trace.Matching("!!! Warning !!!").empty());
    }
}

// WCHK1 generations are renamed in the dump directory the split made, also
// when the directory is swapped for a link while the split runs.
TEST(GoodCitizen, Wchk1RenamingStaysInTheHeldDumpDirectory) {
    TempDir dir;
    BuildDemoContainer(3, 0, false).WriteTo(dir / "tern.dmp");
    const std::string out = dir / "out";
    const std::string outside = dir / "outside";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const Bytes victim(64, 'V');
    for (const char* f : {"dkcwchk1-00_01.dmp", "dkcwchk1-00_01.dmp_05"}) WriteFileBytes(outside + "/" + f, victim);
    bool swapped = false;
    int rc = 0, result = 0;
    {
        WriteWatcher watch([&](const char* name) {
            if (swapped || std::strstr(name, "dkcwchk1") == nullptr) return;
            swapped = true;
            ASSERT_EQ(rename((out + "/dkc200/dump").c_str(), (out + "/dkc200/held").c_str()), 0);
            ASSERT_EQ(symlink(outside.c_str(), (out + "/dkc200/dump").c_str()), 0);
        });
        result = ConvertWatched(dir / "tern.dmp", out, KELVO_OPT_WCHK1 | KELVO_OPT_SM, nullptr, nullptr, &rc, &watch);
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(result, 0);
    for (const char* f : {"dkcwchk1-00_01.dmp", "dkcwchk1-00_01.dmp_05"})
        EXPECT_TRUE(ReadFileBytes(outside + "/" + f) == victim) << f;
    EXPECT_TRUE(FileExists(out + "/dkc200/held/dkcwchk1-00_01.dmp"));
    EXPECT_FALSE(FileExists(out + "/dkc200/held/dkcwchk1-00_01.dmp_00"));
}

// ---- special files ----------------------------------------------------------------------

// A FIFO without a reader at an output name, as the log or as the archive:
// nothing waits on it. At an output name it is replaced like a link; as the
// log its lines are lost; as the archive the packing fails.
TEST(GoodCitizen, AFifoAnywhereNeverBlocks) {
    struct Case {
        const char* name;
        const char* fifo;  // relative to the test directory
        bool asLog, asArchive;
        int result, rc;
    };
    const Case cases[] = {
        {"AtAnOutputName", "out/dkc200/dump/dkcsm00.dmp", false, false, 0, 0},
        {"AtAConfigurationOutputName", "out/dkc200/config/_MadeFromSystemDump", false, false, 0, 0},
        {"AsTheLog", "log.fifo", true, false, 0, 0},
        {"AsTheArchive", "a.fifo", false, true, -1, RC_WRITE_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        ASSERT_EQ(RunShell("mkdir -p '" + t.out + "/dkc200/dump' '" + t.out + "/dkc200/config'"), 0);
        const std::string fifo = t.dir / c.fifo;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string log = c.asLog ? fifo : t.dir / "k.log";
        const std::string archive = c.asArchive ? fifo : t.dir / "a.tgz";
        int rc = 0;
        EXPECT_EQ(ConvertApi(t.dir / "c.dmp", t.out, kSmConfig | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, archive.c_str(),
                             log.c_str(), &rc),
                  c.result);
        if (c.result != 0) {
            EXPECT_EQ(rc, c.rc);
        }
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.asLog || c.asArchive);
    }
}

// ---- the API boundary -------------------------------------------------------------------

TEST(GoodCitizen, AnyExceptionStopsAtTheApiWithALoggedFailure) {
    Tree t;
    ReadHookScope hook([] { throw std::runtime_error("host-side trouble"); });
    TraceCapture trace;
    int rc = 0;
    EXPECT_EQ(ConvertApi(t.dir / "c.dmp", t.out, kSmConfig | KELVO_OPT_TRACE, nullptr, trace.path().c_str(), &rc), -1);
    EXPECT_EQ(rc, RC_NO_MEMORY);
    EXPECT_TRUE(trace.Has("!!! Error !!! Internal error, unexpected exception."));
}

TEST(GoodCitizen, GetKelvoVersionDoesNotWaitForARunningConversion) {
    Tree t;
    bool answered = false;
    ReadHookScope hook([&] {
        if (answered) return;
        // Another thread of the host asks while this conversion holds the API.
        std::future<void> version = std::async(std::launch::async, [] {
            char text[64] = {0};
            GetKelvoVersion(text);
        });
        answered = version.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) std::abort();  // the thread would wait for good
    });
    int rc = 0;
    EXPECT_EQ(ConvertApi(t.dir / "c.dmp", t.out, kSmConfig, nullptr, nullptr, &rc), 0);
    EXPECT_TRUE(answered);
}

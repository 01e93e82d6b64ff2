// Quiet conversions: two at once in one process, on two threads, each into its
// own directory (each with its own digest workers), come out as each does
// alone, and neither touches the process-wide return code, log settings or
// console.
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "common/ConversionState.h"
#include "common/common.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

// The names of the files a conversion told its own observer it made.
class CreatedNames : public CConversionObserver {
public:
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    void OnOutputCreated(const char* name) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_names.insert(name);
    }
    std::set<std::string> Names() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_names;
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_names;
};

// Everything an outcome tells, as text, so that two can be compared whole.
std::string Described(const ConversionOutcome& o) {
    std::ostringstream t;
    t << "rc " << o.returnCode << " pass " << static_cast<int>(o.lastPass) << " warnings " << o.warnings << " lost "
      << o.lostLogLines << "\n";
    for (const std::string& w : o.warningTexts) t << "warning " << w << "\n";
    t << "failure " << o.failure.code << " " << o.failure.path << " " << o.failure.err << " " << o.failure.reason
      << "\n";
    t << "cut " << o.cut.cut << " " << o.cut.offset << "\n";
    const ContainerCounts& c = o.counts;
    t << "counted " << o.counted << " records " << c.records << " results " << c.results << " unknown " << c.unknown
      << " unselected " << c.unselected << " consumed " << c.consumed << " model " << c.model << " end " << c.readToEnd
      << " reports " << c.finalReports << "/" << c.failedReports << " sha " << c.fingerprint.sha256 << "\n";
    for (const OutputFileState& f : o.files) {
        const DumpFileFigures& d = f.dump;
        t << f.name << " kind " << static_cast<int>(f.kind) << " failed " << f.failed << " incomplete " << f.incomplete
          << " unread " << f.unread << " " << f.unreadReason << " records " << d.records << " bytes " << d.bytes
          << " missing " << d.missing << " undecoded " << d.undecodedRecords.size() << " complete " << d.complete;
        for (const OutputFileState::EarlySource& e : f.earlySources) t << " early " << e.dumpFile << "@" << e.from;
        t << " digest " << f.digest.known << " " << f.digest.bytes;
        for (const auto& piece : f.digest.pieces)
            for (const unsigned char byte : piece) t << ' ' << static_cast<int>(byte);
        t << "\n";
    }
    return t.str();
}

struct Job {
    std::string dump;
    unsigned options;
    std::string log;  // named, and never written by a quiet conversion
};

struct QuietRun {
    int result = 0;
    int rc = -99;  // written only on a failure
    ConversionOutcome outcome;
    std::set<std::string> created;
};

void Quietly(const Job& job, const std::string& out, QuietRun* run) {
    mkdir(out.c_str(), 0755);
    CreatedNames names;
    ConversionSettings quiet;
    quiet.processWide = false;
    quiet.observer = &names;
    // Each takes its files' digests on workers of its own.
    run->result = ConvertThroughDriver(job.dump, out, job.options, nullptr, job.log.c_str(), &run->rc, quiet,
                                       &run->outcome, true);
    run->created = names.Names();
}

int g_consoleLines = 0;
void CountLine(ConsoleLine, const char*) { ++g_consoleLines; }

}  // namespace

TEST(QuietConversions, TwoAtOnceComeOutAsEachAloneAndLeaveTheProcessAlone) {
    TempDir dir;
    // A damaged one that finishes and a cut one that fails: outcomes with
    // something in them, a return code of their own among them.
    DemoChanges damaged;
    damaged.damagedRecord = true;
    BuildDemoContainer(2, 5, false, damaged).WriteTo(dir / "a.dmp");
    Bytes cut = BuildDemoContainer(1, 5).Build();
    cut.resize(cut.size() / 2);
    WriteFileBytes(dir / "b.dmp", cut);
    const unsigned everything = kOptAllDumps | KELVO_OPT_CONFIG | KELVO_OPT_TRACE;
    const Job jobs[2] = {{dir / "a.dmp", everything, dir / "a.log"}, {dir / "b.dmp", everything, dir / "b.log"}};

    // The process's own settings, which no quiet conversion may change nor
    // follow (its log is on: a quiet conversion still writes no line there).
    const std::string processLog = dir / "process.log";
    com_SetOutputTraceFileName(processLog.c_str());
    com_SetOutputTraceMode(true);
    com_SetReturnCode(RC_SEEK_FILE);
    g_consoleLines = 0;
    com_SetConsoleSink(&CountLine);

    QuietRun alone[2], together[2];
    for (int i = 0; i < 2; ++i) Quietly(jobs[i], dir / ("alone" + std::to_string(i)), &alone[i]);
    std::thread second([&] { Quietly(jobs[1], dir / "together1", &together[1]); });
    Quietly(jobs[0], dir / "together0", &together[0]);
    second.join();
    com_SetConsoleSink(nullptr);

    EXPECT_EQ(alone[0].result, 0);
    EXPECT_EQ(alone[0].outcome.returnCode, RC_NORMAL_END);
    EXPECT_FALSE(alone[0].outcome.files.empty());
    EXPECT_EQ(alone[1].result, -1);
    EXPECT_EQ(alone[1].rc, RC_READ_FILE);
    EXPECT_EQ(alone[1].outcome.failure.path, jobs[1].dump);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together[i].result, alone[i].result);
        EXPECT_EQ(together[i].rc, alone[i].rc);
        EXPECT_EQ(Described(together[i].outcome), Described(alone[i].outcome));
        // Each observer heard of its own conversion's files only.
        EXPECT_EQ(together[i].created, alone[i].created);
        const std::string a = dir / ("alone" + std::to_string(i)), b = dir / ("together" + std::to_string(i));
        EXPECT_EQ(RunShell("diff -r '" + a + "' '" + b + "' >/dev/null"), 0);
        EXPECT_FALSE(FileExists(jobs[i].log));
    }
    EXPECT_NE(Described(alone[0].outcome), Described(alone[1].outcome));
    EXPECT_TRUE(std::any_of(alone[0].outcome.files.begin(), alone[0].outcome.files.end(), [](const OutputFileState& f) {
        return f.kind == OutputKind::ConfigFile && f.digest.known;
    }));
    EXPECT_EQ(com_GetRetrunCode(), RC_SEEK_FILE);
    EXPECT_TRUE(com_GetOutputTraceMode());
    EXPECT_EQ(std::string(com_GetOutputTraceFileName()), processLog);
    EXPECT_FALSE(FileExists(processLog));
    EXPECT_EQ(g_consoleLines, 0);
    com_SetOutputTraceMode(false);
    com_SetReturnCode(RC_NORMAL_END);
}

// API calls from two threads: one thread checks containers in a loop while the
// other converts; every call must find what it finds when the calls run one
// after the other.
#include <atomic>
#include <ftw.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/common.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

struct Job {
    std::string dump;
    unsigned options;
};

struct Outcome {
    int result = 0;
    int rc = 0;
    std::map<std::string, Bytes> files;  // below the output directory
    std::vector<std::string> log;        // without time stamps
};

std::map<std::string, Bytes>* g_files = nullptr;
size_t g_prefix = 0;
int AddFile(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) (*g_files)[std::string(path).substr(g_prefix)] = ReadFileBytes(path);
    return 0;
}

Outcome Convert(const Job& job, const std::string& out, const std::string& log) {
    Outcome o;
    o.rc = -99;
    mkdir(out.c_str(), 0755);
    o.result = ConvertSystemDump(job.dump.c_str(), const_cast<char*>(out.c_str()), job.options, nullptr,
                                 const_cast<char*>(log.c_str()), &o.rc);
    return o;
}

void Collect(Outcome* o, const std::string& out, const std::string& log) {
    // nftw keeps no context: the walk runs on the test's main thread only.
    g_files = &o->files;
    g_prefix = out.size();
    nftw(out.c_str(), AddFile, 16, FTW_PHYS);
    g_files = nullptr;
    // The conversions write into different directories: lines name it as <out>.
    for (std::string line : LogFileLines(log)) {
        for (size_t at = line.find(out); at != std::string::npos; at = line.find(out, at))
            line.replace(at, out.size(), "<out>");
        o->log.push_back(line);
    }
}

}  // namespace

TEST(ApiThreads, ChecksInOneThreadDoNotDisturbConversionsInAnother) {
    TempDir dir;
    ContainerBuilder good(2, 3);
    for (uint32_t sm : {0x00u, 0x01u}) good.Add(DkcRecord(0x11, sm, 0, 1, Pattern(3000, sm), Compression::Zlib, true));
    good.Add(DkcRecord(0x25, 0, 0, 1, Pattern(2000, 7), Compression::Lz4, true));
    good.WriteTo(dir / "good.dmp");
    good.WriteTo(dir / "check-good.dmp");
    // A header and then a record whose data header is not valid: fails half-way.
    ContainerBuilder broken(2, 3);
    broken.Add(DkcRecord(0x11, 0, 0, 1, Pattern(3000, 1), Compression::Zlib, false));
    broken.AddRaw(Bytes(300, 0xEE));
    broken.WriteTo(dir / "broken.dmp");
    WriteFileBytes(dir / "bad.dmp", Bytes{'x'});
    WriteFileBytes(dir / "check-bad.dmp", Bytes{'x'});

    const unsigned kTrace = KELVO_OPT_TRACE;
    const std::vector<Job> kinds = {
        {dir / "good.dmp", KELVO_OPT_SM | KELVO_OPT_PM | KELVO_OPT_CONFIG | kTrace},
        {dir / "broken.dmp", KELVO_OPT_SM | kTrace},
        {dir / "bad.dmp", KELVO_OPT_SM | kTrace},
    };
    std::vector<Job> jobs;
    for (int round = 0; round < 6; ++round) jobs.insert(jobs.end(), kinds.begin(), kinds.end());

    // One after the other.
    com_SetOutputTraceMode(false);
    std::vector<Outcome> expected;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const std::string out = dir / ("ref" + std::to_string(i));
        const std::string log = dir / ("ref" + std::to_string(i) + ".log");
        expected.push_back(Convert(kinds[i], out, log));
        Collect(&expected.back(), out, log);
    }
    ASSERT_EQ(expected[0].result, 0);
    ASSERT_EQ(expected[1].result, -1);
    ASSERT_EQ(expected[2].rc, RC_NOT_SYSTEM_DUMP);
    int goodModel = 0;
    int rc = 0;
    ASSERT_EQ(CheckSystemDump(const_cast<char*>((dir / "check-good.dmp").c_str()), &goodModel, &rc), 0);

    // Side by side.
    std::atomic<bool> done{false};
    int checks = 0;
    int wrongChecks = 0;
    std::thread checker([&] {
        while (!done.load() || checks < 20) {
            const bool valid = (checks % 2) == 0;
            const std::string path = dir / (valid ? "check-good.dmp" : "check-bad.dmp");
            int model = -1;
            int code = -1;
            const int result = CheckSystemDump(const_cast<char*>(path.c_str()), &model, &code);
            const bool right = valid ? result == 0 && model == goodModel && code == -1
                                     : result == -1 && model == -1 && code == RC_NOT_SYSTEM_DUMP;
            if (!right) ++wrongChecks;
            ++checks;
        }
    });
    std::vector<Outcome> got(jobs.size());
    std::thread converter([&] {
        for (size_t i = 0; i < jobs.size(); ++i) {
            got[i] = Convert(jobs[i], dir / ("out" + std::to_string(i)), dir / ("out" + std::to_string(i) + ".log"));
        }
        done.store(true);
    });
    converter.join();
    checker.join();
    com_SetOutputTraceMode(false);
    EXPECT_EQ(wrongChecks, 0) << "of " << checks;

    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        Collect(&got[i], dir / ("out" + std::to_string(i)), dir / ("out" + std::to_string(i) + ".log"));
        const Outcome& want = expected[i % kinds.size()];
        EXPECT_EQ(got[i].result, want.result);
        EXPECT_EQ(got[i].rc, want.rc);
        EXPECT_TRUE(got[i].files == want.files);
        // Checks made after this conversion and before the next one still write
        // to its log (the log settings outlive a call): those lines may follow,
        // and only those.
        ASSERT_GE(got[i].log.size(), want.log.size());
        EXPECT_TRUE(std::equal(want.log.begin(), want.log.end(), got[i].log.begin()));
        for (size_t k = want.log.size(); k < got[i].log.size(); ++k) {
            const std::string& line = got[i].log[k];
            const bool fromCheck = line.find(dir / "check-") != std::string::npos ||
                                   line.rfind("!!! Error !!! Not System dump file.", 0) == 0;
            EXPECT_TRUE(fromCheck) << line;
        }
    }
}

// The configuration dump images through the extractor: which SM dump file
// each image is read from, which models write nothing, and the rcft_allorgt
// words loaded from SM 00 choosing the copies.
#include <gtest/gtest.h>

#include "ConfigDumpImage.h"
#include "ConfigRun.h"

using namespace kelvotest;

namespace {

// Image 4 is cut where its snapshot region starts (`head`): the two-copy tables
// before it are whole, everything from the snapshots on lies past the end of the file.
void AddImages(const ConfigRun& run, size_t head) {
    SmImageBuilder sm00;
    sm00.AddRcftAllorgt(AllorgtWords({{49, 23}}));  // cpygrp from its second copy
    run.AddSm("dkcsm00.dmp", sm00);
    run.AddSm("dkcsm05.dmp", ConfigDumpImage(3, 16023760, 0, 0x30000000, 64));
    run.AddSm("dkcsm09.dmp", ConfigDumpImage(4, head, 0, 0x90000000, 64));
    run.AddSm("dkcsm01.dmp", ConfigDumpImage(4, head, 0, 0x10000000, 64));
}

// Image data bytes [o, o + n) of an image built by AddImages (64 bytes of lead).
Bytes Data(const Bytes& file, size_t o, size_t n) { return Slice(file, 64 + kConfigDumpImageHeader + o, n); }

}  // namespace

TEST(ConfigDumpImages, EachModelReadsItsFilesAndWritesItsLayout) {
    struct Case {
        int model;
        size_t opnpath;
        const char* fourthFrom;  // null: no file from the images
        uint64_t cpygrpSecond, cpygrpSize, snapshots;
    };
    const Case cases[] = {
        {1, 16, "dkcsm09.dmp", 541568, 114976, 656544},
        {11, 16, "dkcsm09.dmp", 1328000, 114976, 1442976},
        {14, 2, "dkcsm09.dmp", 541568, 114976, 656544},
        {15, 1, "dkcsm09.dmp", 541568, 114976, 656544},
        {31, 32, "dkcsm01.dmp", 1328000, 114976, 1442976},
        {21, 0, nullptr, 0, 0, 1442976},
        {32, 0, nullptr, 0, 0, 1442976},
        {33, 0, nullptr, 0, 0, 1442976},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        AddImages(run, c.snapshots);
        EXPECT_TRUE(run.Exec(c.model));
        const std::vector<std::string> files = run.ConfigFiles();
        if (c.fourthFrom == nullptr) {
            EXPECT_EQ(files, std::vector<std::string>{"_MadeFromSystemDump"});
            continue;
        }
        EXPECT_EQ(files.size(), 1 + c.opnpath + 1 + 2);  // marker, opnpath, fport, devgrp00, cpygrp
        EXPECT_TRUE(run.HasConfig("fport.dat"));
        char last[32];
        std::snprintf(last, sizeof(last), "opnpath%02zx.dat", c.opnpath - 1);
        EXPECT_TRUE(run.HasConfig(last));

        const Bytes image4 = ReadFileBytes(run.DumpPath(c.fourthFrom));
        EXPECT_EQ(run.Config("cpygrp.dat"), Data(image4, c.cpygrpSecond, c.cpygrpSize));
        // The snapshot and later regions are not in the file: said once each, no zero files.
        EXPECT_EQ(run.CountLog("!!! Warning !!! The table lies past the end of the dump file"), 4);
        EXPECT_FALSE(run.HasConfig("snapshotset00.dat"));
    }
}

TEST(ConfigDumpImages, ModelsElevenToThirteenWriteTheSameFiles) {
    std::vector<std::pair<std::string, Bytes>> first;
    for (int model : {11, 12, 13}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        AddImages(run, 1442976);
        EXPECT_TRUE(run.Exec(model));
        std::vector<std::pair<std::string, Bytes>> written;
        for (const std::string& name : run.ConfigFiles()) written.emplace_back(name, run.Config(name));
        if (first.empty()) first = written;
        EXPECT_TRUE(written == first);
    }
}

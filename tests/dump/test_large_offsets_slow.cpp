// Record positions past 4 GiB: read, skipped and logged with their high half.
// The container is sparse: the skipped payloads are holes, so the test writes
// a few MiB although the file is over 4 GiB long.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "ContainerBuilder.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr uint64_t kMiB = 0x100000;

TEST(LargeOffsets, RecordsPastFourGiBAreReadAndLogged) {
    TempDir dir("large");
    const std::string path = dir / "big.dmp";
    // 4097 LM records of 1 MiB each (header + the largest stored payload), not
    // selected below, so their payloads are skipped unread; then one SM record.
    constexpr uint64_t kSkipped = 4097;
    {
        FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        const Bytes header = FileHeader(1, 5);
        std::fwrite(header.data(), 1, header.size(), fp);
        Record lm = DkcRecord(0x13, 0, 0, 1, Bytes());
        lm.overrideDataSize = true;
        lm.dataSize = static_cast<uint32_t>(kMiB - 192 + 160);
        const Bytes lmHeader = EncodeRecord(lm);
        for (uint64_t i = 0; i < kSkipped; ++i) {
            std::fwrite(lmHeader.data(), 1, lmHeader.size(), fp);
            ASSERT_EQ(fseeko(fp, static_cast<off_t>(kMiB - 192), SEEK_CUR), 0);
        }
        const Bytes sm = EncodeRecord(DkcRecord(0x11, 0, 0, 1, Pattern(3000, 7), Compression::Lz4, true));
        std::fwrite(sm.data(), 1, sm.size(), fp);
        ASSERT_EQ(std::fclose(fp), 0);
    }
    const std::string out = dir / "out";
    const std::string log = dir / "kelvo.log";
    mkdir(out.c_str(), 0755);
    int rc = 0;
    ASSERT_EQ(ConvertSystemDump(path.c_str(), const_cast<char*>(out.c_str()), KELVO_OPT_SM | KELVO_OPT_TRACE, nullptr,
                                const_cast<char*>(log.c_str()), &rc),
              0)
        << rc;
    EXPECT_EQ(ReadFileBytes(out + "/dkc200/dump/dkcsm00.dmp"), Pattern(3000, 7));
    const std::string text = ReadTextFile(log);
    // Record 4096 starts at 64 + 4 GiB, the SM record at 64 + 4097 MiB.
    EXPECT_NE(text.find("DataRead : Offset=0x00000000_FFF00040, Size=0x00100000, Compress=false"), std::string::npos);
    EXPECT_NE(text.find("DataRead : Offset=0x00000001_00000040, Size=0x00100000, Compress=false"), std::string::npos);
    EXPECT_NE(text.find("DataRead : Offset=0x00000001_00100040, Size="), std::string::npos);
    EXPECT_NE(text.find("DataWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000001, WriteLen=0x00000BB8"),
              std::string::npos);
}

}  // namespace

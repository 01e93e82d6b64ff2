// A million held-back records: the bound holds, nothing is lost.
#include <algorithm>
#include <cstring>
#include <ftw.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "dump/DataManager.h"
#include "dump/DumpWriter.h"
#include "dump/DumpWriterDkc.h"
#include "dump/ExtractDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

using namespace kelvotest;

// A million records that all arrive early, fed straight to one writer: the
// held-back records never exceed the cap, and every record still reaches the
// file in order.
TEST(HostileHeldBack, AMillionRecordsStayBounded) {
    TempDir dir("hostile");
    const std::string root = dir / "split";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/dkc200").c_str(), 0755);
    mkdir((root + "/dkc200/dump").c_str(), 0755);
    std::unique_ptr<CDataManager> dm = CDataManager::Create(nullptr, nullptr, nullptr, 0);
    CHeldBackBudget budget;
    dm->LendHeldBackBudget(&budget);
    DumpDataInfo info;
    info.type = DUMP_TYPE_DKC_DATA;
    std::snprintf(info.fileName, sizeof(info.fileName), "dkc200/dump/dkcsm00.dmp");
    std::unique_ptr<CDumpWriterDkc> writer = CDumpWriterDkc::Create(dm.get(), &info, root.c_str(), 0);
    ASSERT_TRUE(writer);

    char* buf = dm->GetReadBuf();
    auto feed = [&](uint32_t seq) {
        std::memset(buf, 0, 192);
        com_SetLong(buf + DataHeader::kDataSize, 160 + 4);
        com_SetLong(buf + DataHeader::kSeqNum, seq);
        com_SetLong(buf + 192, seq);  // the payload names its record
        bool finished = false;
        return writer->Exec(&finished);
    };
    constexpr uint32_t kRecords = 1000000;
    size_t peak = 0;
    ASSERT_TRUE(feed(0));
    for (uint32_t seq = 2; seq < kRecords + 2; ++seq) {  // 1 never comes
        ASSERT_TRUE(feed(seq));
        peak = std::max(peak, budget.GetRecords());
    }
    EXPECT_EQ(peak, CHeldBackBudget::kDefaultLimits.records);
    EXPECT_LE(budget.GetBytes(), CHeldBackBudget::kDefaultLimits.bytes);
    writer.reset();
    EXPECT_EQ(budget.GetRecords(), 0u);

    const Bytes file = ReadFileBytes(root + "/dkc200/dump/dkcsm00.dmp");
    ASSERT_EQ(file.size(), 4u * (kRecords + 1));
    uint32_t expected = 0;
    for (size_t i = 0; i < file.size(); i += 4) {
        ASSERT_EQ(com_GetLong(reinterpret_cast<const char*>(&file[i])), expected) << "at record " << i / 4;
        expected = expected == 0 ? 2 : expected + 1;
    }
}

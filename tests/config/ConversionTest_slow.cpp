// The demo dump with its configuration dump images, converted whole.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "ConfigDumpImage.h"
#include "ConfigRun.h"
#include "DemoContainer.h"
#include "SmImageBuilder.h"
#include "kelvo.h"

using namespace kelvotest;

TEST(ConfigConversion, TheDemoDumpWithImagesGivesWhatTheExtractorMakesOfItsSmDumps) {
    // The images cross record boundaries in the container and are found again
    // behind the tables of their SM dumps after pass 1 put them together.
    constexpr int kDkcModel = 11;  // family 2, model 5
    TempDir dir("conv");
    const std::string container = dir / "demo.dmp";
    BuildDemoContainer(2, 5, true).WriteTo(container);
    std::string out = dir.path();
    int rc = -7;
    ASSERT_EQ(ConvertSystemDump(container.c_str(), &out[0], KELVO_OPT_SM | KELVO_OPT_CONFIG, nullptr, nullptr, &rc), 0);

    ConfigRun direct;
    for (uint32_t sm : DemoSmNumbers(true)) {
        char name[32];
        std::snprintf(name, sizeof(name), "dkcsm%02x.dmp", sm);
        const Bytes image = BuildDemoSmDumpWithImages(kDkcModel, sm);
        EXPECT_TRUE(ReadFileBytes(dir / (std::string("dkc200/dump/") + name)) == image) << name;
        direct.AddSm(name, image);
    }
    ASSERT_TRUE(direct.Exec(kDkcModel));
    EXPECT_EQ(direct.CountLog("!!! Warning !!!"), 0);
    std::vector<std::string> converted;
    for (const FileNameList& f : com_SearchFile((dir / "dkc200/config").c_str(), "*")) converted.push_back(f.name);
    std::sort(converted.begin(), converted.end());
    const std::vector<std::string> expected = direct.ConfigFiles();
    EXPECT_GT(expected.size(), 100u);  // the image outputs came on top of the tables' files
    ASSERT_EQ(converted, expected);
    for (const std::string& name : expected) {
        if (name == "_MadeFromSystemDump") continue;
        EXPECT_TRUE(ReadFileBytes(dir / ("dkc200/config/" + name)) == direct.Config(name)) << name;
    }
}

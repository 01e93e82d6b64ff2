// Inputs the fuzz targets found faults with, kept as regression tests.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

#include "common/common.h"

namespace {

// An end offset far past the image used to walk the whole range 4 bytes at a
// time (about 2^62 steps for this reproducer), and near 2^64 p wrapped around.
TEST(HostileFuzzRegression, EyecatcherSearchStopsAtTheImageEnd) {
    const char image[] = "xxxxABCDzzzz";
    const size_t size = sizeof(image) - 1;
    uint64_t found = 0;
    // The fuzzer's reproducer: start 0xEE024443, end 0xEEEEEEEEEEEEEEEE.
    EXPECT_FALSE(com_EyecatchSerachOnMemory(image, size, 0xEE024443u, 0xEEEEEEEEEEEEEEEEull, "\xEEz", &found));
    EXPECT_FALSE(com_EyecatchSerachOnMemory(image, size, 0, UINT64_MAX, "WXYZ", &found));
    EXPECT_FALSE(com_EyecatchSerachOnMemory(image, size, UINT64_MAX - 2, UINT64_MAX, "ABCD", &found));
    ASSERT_TRUE(com_EyecatchSerachOnMemory(image, size, 0, UINT64_MAX, "ABCD", &found));
    EXPECT_EQ(found, 4u);
    // The last chunk may still reach past end, but never past the image.
    ASSERT_TRUE(com_EyecatchSerachOnMemory(image, size, 0, 9, "ABCDzzzz", &found));
    EXPECT_EQ(found, 4u);
    EXPECT_FALSE(com_EyecatchSerachOnMemory(image, size - 1, 0, 9, "ABCDzzzz", &found));
}

}  // namespace

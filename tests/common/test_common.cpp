#include <gtest/gtest.h>
#include "common/common.h"
TEST(CommonReturnCode, Placeholder) { EXPECT_STREQ(com_GetErrorMessage(23), "unkown message.\n"); }

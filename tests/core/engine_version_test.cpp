#include "engine/core/engine_version.h"

#include <gtest/gtest.h>

namespace kavo::core {
namespace {

TEST(EngineVersionTest, IsZeroOneZero) {
    EXPECT_STREQ(GetEngineVersionString(), "0.1.0");
    EXPECT_EQ(GetEngineVersionString(), GetEngineVersionString());  // one static buffer
}

}  // namespace
}  // namespace kavo::core

#pragma once

// What the cooker tests share: a source and an output folder in a folder of
// the test's own, and the process-wide cook settings put back as they were
// after each test, which may change them.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tools/cook_settings.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {

class CookTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = tools::GetCookSettings(); }
    void TearDown() override { tools::GetCookSettings() = m_saved; }

    TempDir dir;
    std::filesystem::path src = dir.Path() / "src";
    std::filesystem::path out = dir.Path() / "out";

private:
    tools::CookSettings m_saved;
};

}  // namespace kavo::test

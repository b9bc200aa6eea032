// The validation checks every Vulkan test relies on: a warning fails like an
// error, a message on the suppression list does not, and a run whose layer
// never came on fails.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/validation_log.h"

namespace kavo::test {
namespace {

const std::string kOn = std::string("[2026-01-01 00:00:00.000] [info] ") + kValidationOnLine + "\n";

TEST(ValidationLog, WarningsAndErrorsAreFoundAndOtherLinesAreNot) {
    const std::string warning =
        "[2026-01-01 00:00:01.000] [warning] [Rendering] Vulkan validation: Validation Warning: [ BestPractices-x ]";
    const std::string error =
        "[2026-01-01 00:00:02.000] [error] [Rendering] Vulkan validation: Validation Error: [ VUID-y ]";
    const std::string log = kOn + warning + "\n" +
                            "[2026-01-01 00:00:03.000] [info] [App] --exec: echo Vulkan validation: quoted\n" + error +
                            "\n";
    EXPECT_EQ(UnsuppressedValidationLines(log), (std::vector<std::string>{warning, error}));
    EXPECT_NONFATAL_FAILURE(ExpectValidationClean(log), "validation message(s), the first: " + warning);
    ExpectValidationClean(kOn + "[2026-01-01 00:00:03.000] [info] [App] Entering main loop\n");
}

TEST(ValidationLog, ALayerThatNeverCameOnFails) {
    EXPECT_NONFATAL_FAILURE(ExpectValidationClean("[2026-01-01 00:00:00.000] [info] [App] Entering main loop\n"),
                            "the validation layer did not come on");
}

// Every entry says why it is let through, and a message it names passes.
TEST(ValidationLog, SuppressionsCarryAReasonAndPass) {
    for (const ValidationSuppression& s : ValidationSuppressions()) {
        EXPECT_GT(std::string(s.reason).size(), 20u) << s.fragment;
        const std::string line = std::string("[2026-01-01 00:00:01.000] [warning] [Rendering] Vulkan validation: ") +
                                 "Validation Warning: [ " + s.fragment + " ] text";
        EXPECT_TRUE(UnsuppressedValidationLines(kOn + line + "\n").empty()) << s.fragment;
    }
}

}  // namespace
}  // namespace kavo::test

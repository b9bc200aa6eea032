// The A/B experiment registry: registration, the deterministic assignment
// over the FNV-1a hash of uid and name, and the exposure event.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/hashing/fnv1a.h"
#include "engine/diagnostics/telemetry.h"
#include "engine/online/experiments.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Checks how the registry keeps experiment definitions, how it picks a variant for a uid, and what
// an exposure writes to telemetry. Definitions built here go in through Register, and GetVariant
// then answers from the hash of uid and name alone, so expected variants can be written down as
// constants. The tests use a registry of their own, but the exposure test shares the process-wide
// telemetry object and has to empty its buffer first.
ExperimentDefinition Define(std::string name, std::vector<ExperimentVariant> variants) {
    return ExperimentDefinition{std::move(name), std::move(variants)};
}

// Equal weights sum to 2, so an even hash gives "classic" and an odd one "compact".
const std::vector<ExperimentVariant> kMenuLayout = {{"classic", 1}, {"compact", 1}};

TEST(ExperimentsTest, RegisterIgnoresEmptyDefinitionsReplacesByNameAndListsSorted) {
    Experiments registry;
    registry.Register(Define("", kMenuLayout));
    registry.Register(Define("none", {}));
    EXPECT_TRUE(registry.ListNames().empty());

    registry.Register(Define("b", {{"x", 1}}));
    registry.Register(Define("a", {{"y", 1}}));
    registry.Register(Define("b", {{"z", 1}}));
    EXPECT_EQ(registry.ListNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(registry.GetVariant("b", "anyone"), "z");  // the second definition, whole
}

TEST(ExperimentsTest, AssignmentFollowsTheHashOfUidAndName) {
    // Pins the hashed text: uid, "::", then the experiment name. The cases below for "abc" depend
    // on this value: it is odd, so its remainder by 2 is 1, and its remainder by 10 is 3.
    EXPECT_EQ(core::Fnv1a64("abc::ui.menu_layout"), 0x8dd960151cbb3695ull);

    struct Case {
        const char* uid;
        std::vector<ExperimentVariant> variants;
        std::optional<std::string> expected;
    };
    // A variant owns the remainders from the sum of the weights before it up to, but not
    // including, that sum plus its own. With weights 3 and 7, "three" owns 0 to 2 and "seven" 3 to
    // 9, so r = 3 falls to "seven".
    const Case cases[] = {
        {"abc", kMenuLayout, "compact"},                 // r = 1
        {"abc", {{"three", 3}, {"seven", 7}}, "seven"},  // r = 3, equal to the first weight
        {"dev_user", kMenuLayout, "classic"},
        {"", kMenuLayout, std::nullopt},                   // no uid
        {"abc", {{"off", 0}, {"also", 0}}, std::nullopt},  // weight sum 0
        {"abc", {{"never", 0}, {"always", 5}}, "always"},
    };
    for (const Case& c : cases) {
        Experiments registry;
        registry.Register(Define("ui.menu_layout", c.variants));
        EXPECT_EQ(registry.GetVariant("ui.menu_layout", c.uid), c.expected) << c.uid;
    }
    Experiments registry;
    EXPECT_EQ(registry.GetVariant("ui.menu_layout", "abc"), std::nullopt);  // unknown experiment
}

TEST(ExperimentsTest, ZeroWeightVariantBetweenOthersIsNeverChosen) {
    Experiments registry;
    // Of the remainders 0 to 4, "left" takes 0 and 1 and "right" takes 2 to 4, which leaves
    // "never" an empty range on the boundary.
    registry.Register(Define("e", {{"left", 2}, {"never", 0}, {"right", 3}}));
    bool sawLeft = false;
    bool sawRight = false;
    for (int i = 0; i < 200; ++i) {
        const std::optional<std::string> variant = registry.GetVariant("e", "user" + std::to_string(i));
        ASSERT_TRUE(variant.has_value());
        EXPECT_NE(*variant, "never");
        sawLeft |= *variant == "left";
        sawRight |= *variant == "right";
    }
    // Without this the loop would also pass if one variant took all the users.
    EXPECT_TRUE(sawLeft && sawRight);
}

TEST(ExperimentsTest, CurrentUidDrivesTheOneArgumentFormAtOnce) {
    Experiments registry;
    registry.Register(Define("ui.menu_layout", kMenuLayout));
    EXPECT_EQ(registry.GetVariant("ui.menu_layout"), std::nullopt);  // no uid yet
    // The uid is set after Register, and the next query must already use it.
    registry.SetUid("abc");
    EXPECT_EQ(registry.GetVariant("ui.menu_layout"), "compact");
    registry.SetUid("dev_user");
    EXPECT_EQ(registry.GetVariant("ui.menu_layout"), "classic");
    registry.Register(Define("other", {{"o", 1}}));  // other experiments change nothing
    EXPECT_EQ(registry.GetVariant("ui.menu_layout"), "classic");
}

TEST(ExperimentsTest, ExposureIsOneEngineEventWithExperimentAndVariant) {
    diagnostics::Telemetry& telemetry = diagnostics::Telemetry::Get();
    test::TempDir dir;
    const std::string path = (dir.Path() / "events.ndjson").string();
    ASSERT_TRUE(telemetry.Flush(path));  // whatever was buffered before
    // The file may now hold earlier events, and the parse below accepts just one JSON document.
    std::filesystem::remove(path);

    telemetry.SetEnabled(false);
    EXPECT_FALSE(Experiments::RecordExposure("ui.menu_layout", "compact"));
    telemetry.SetEnabled(true);
    EXPECT_TRUE(Experiments::RecordExposure("ui.menu_layout", "compact"));
    // A count of one also shows that the call made while disabled left nothing in the buffer.
    ASSERT_EQ(telemetry.GetBufferedCount(), 1);
    ASSERT_TRUE(telemetry.Flush(path));
    const nlohmann::json event = nlohmann::json::parse(test::ReadTestFile(path));
    EXPECT_EQ(event["name"], "experiment.exposure");
    EXPECT_EQ(event["category"], "engine");
    EXPECT_EQ(event["properties"], (nlohmann::json{{"experiment", "ui.menu_layout"}, {"variant", "compact"}}));
}

}  // namespace
}  // namespace kavo::online

#include "engine/core/files/dlc_mount_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavo::core {
namespace {

DeltaPak OneFile(const std::string& name, const std::string& bytes) {
    DeltaPak delta;
    delta.entries.push_back({name, 1, 0, bytes.size()});
    delta.payload.assign(bytes.begin(), bytes.end());
    return delta;
}

std::vector<std::string> LayerLabels(const DeltaOverlay& overlay) {
    std::vector<std::string> labels;
    for (const auto& layer : overlay.Layers()) {
        labels.push_back(layer.label);
    }
    return labels;
}

TEST(DlcMountManagerTest, MountUnmountRebuildAndEvents) {
    DeltaOverlay overlay;
    DlcMountManager dlc(&overlay);
    std::vector<std::string> events;
    const auto record = [&events](const DlcMountEvent& e) {
        events.push_back((e.change == DlcMountEvent::Change::Mounted ? "+" : "-") + e.label + "@" +
                         std::to_string(e.index));
    };
    EXPECT_EQ(dlc.AddListener(record), 1u);

    EXPECT_EQ(dlc.FindLabel("a"), -1);
    ASSERT_TRUE(dlc.Mount("a", OneFile("f", "A")));
    ASSERT_TRUE(dlc.Mount("b", OneFile("f", "B")));
    ASSERT_TRUE(dlc.Mount("c", OneFile("g", "C")));
    EXPECT_FALSE(dlc.Mount("b", OneFile("f", "B2")));  // already mounted: overlay unchanged
    EXPECT_FALSE(dlc.Mount("", OneFile("f", "E")));
    EXPECT_EQ(LayerLabels(overlay), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(overlay.Lookup("f").label, "b");
    EXPECT_EQ(overlay.Lookup("f").layerIndex, 1u);

    ASSERT_TRUE(dlc.Unmount("b"));
    EXPECT_FALSE(dlc.Unmount("b"));
    EXPECT_FALSE(dlc.Unmount("B"));
    EXPECT_EQ(dlc.MountedLabels(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(LayerLabels(overlay), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(overlay.Lookup("f").label, "a");
    EXPECT_EQ(dlc.FindLabel("c"), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"+a@0", "+b@1", "+c@2", "-b@1"}));

    dlc.Shutdown();
    EXPECT_TRUE(overlay.Layers().empty());
    EXPECT_TRUE(dlc.MountedLabels().empty());
    ASSERT_TRUE(dlc.Mount("d", OneFile("f", "D")));
    EXPECT_EQ(events.size(), 4u);  // listeners were dropped
}

TEST(DlcMountManagerTest, ListenerChangesAffectOnlyLaterEvents) {
    DeltaOverlay overlay;
    DlcMountManager dlc(&overlay);
    int firstCalls = 0;
    int addedCalls = 0;
    std::uint32_t firstId = 0;
    firstId = dlc.AddListener([&](const DlcMountEvent&) {
        ++firstCalls;
        if (firstCalls == 1) {
            EXPECT_TRUE(dlc.RemoveListener(firstId));
            dlc.AddListener([&](const DlcMountEvent&) { ++addedCalls; });
        }
    });
    ASSERT_TRUE(dlc.Mount("a", DeltaPak{}));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(addedCalls, 0);
    ASSERT_TRUE(dlc.Mount("b", DeltaPak{}));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(addedCalls, 1);
    EXPECT_FALSE(dlc.RemoveListener(99));
}

TEST(DlcMountManagerTest, WithoutOverlayNothingMounts) {
    DlcMountManager dlc(nullptr);
    EXPECT_FALSE(dlc.Mount("a", DeltaPak{}));
    EXPECT_FALSE(dlc.Unmount("a"));
    dlc.RebuildOverlay();
    EXPECT_TRUE(dlc.MountedLabels().empty());
}

TEST(DeltaOverlayTest, NewestLayerDecidesAndRemovalHidesOlderCopies) {
    DeltaOverlay overlay;
    overlay.Push("old", OneFile("f", "old"));
    DeltaPak removal;
    removal.entries.push_back({"f", 2, 0, 0});
    removal.entries.push_back({"f", 1, 0, 0});  // later duplicate in the same layer does not count
    overlay.Push("new", std::move(removal));
    const DeltaLookup hit = overlay.Lookup("f");
    EXPECT_EQ(hit.kind, DeltaLookup::Kind::Removed);
    EXPECT_EQ(hit.label, "new");
    EXPECT_EQ(overlay.Lookup("F").kind, DeltaLookup::Kind::Absent);
    overlay.Clear();
    EXPECT_EQ(overlay.Lookup("f").kind, DeltaLookup::Kind::Absent);
}

}  // namespace
}  // namespace kavo::core

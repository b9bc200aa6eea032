/*
 * Mounts small hand-made deltas through the manager and checks that its own list, the overlay's
 * layers and the events sent to listeners agree. A mount adds a layer on top, an unmount takes one
 * out and the overlay is rebuilt from what remains, so lookups fall back to older layers. Both
 * sides share one copy of each delta, which the tests prove through buffer addresses and use
 * counts. Refused calls must leave the list, the overlay and the event log as they were.
 */
#include "engine/core/files/dlc_mount_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kavo::core {
namespace {

// Makes a delta with a single entry of kind 1 that covers the whole payload, so the number of
// bytes passed in is also what the delta adds to the held total.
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
    // Packs an event into one string, for example +b@1 for b mounted at position 1, so a whole
    // sequence can be compared at once.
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
    // Both a and b carry f, and the later mount wins; c sits above them but has no f, so it does
    // not hide b.
    EXPECT_EQ(overlay.Lookup("f").label, "b");
    EXPECT_EQ(overlay.Lookup("f").layerIndex, 1u);

    ASSERT_TRUE(dlc.Unmount("b"));
    EXPECT_FALSE(dlc.Unmount("b"));
    EXPECT_FALSE(dlc.Unmount("B"));
    EXPECT_EQ(dlc.MountedLabels(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(LayerLabels(overlay), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(overlay.Lookup("f").label, "a");
    EXPECT_EQ(dlc.FindLabel("c"), 1);
    // The unmount event gives the position b had before it was removed. The refused mounts and
    // unmounts left no event.
    EXPECT_EQ(events, (std::vector<std::string>{"+a@0", "+b@1", "+c@2", "-b@1"}));

    dlc.Shutdown();
    EXPECT_TRUE(overlay.Layers().empty());
    EXPECT_TRUE(dlc.MountedLabels().empty());
    // The manager can be used again after Shutdown, but whoever wants events has to add a listener
    // once more.
    ASSERT_TRUE(dlc.Mount("d", OneFile("f", "D")));
    EXPECT_EQ(events.size(), 4u);  // listeners were dropped
}

TEST(DlcMountManagerTest, ListenerChangesAffectOnlyLaterEvents) {
    DeltaOverlay overlay;
    DlcMountManager dlc(&overlay);
    int firstCalls = 0;
    int addedCalls = 0;
    // Declared before the listener and captured by reference, because the listener needs its own
    // id, which is known only once AddListener has returned.
    std::uint32_t firstId = 0;
    firstId = dlc.AddListener([&](const DlcMountEvent&) {
        ++firstCalls;
        if (firstCalls == 1) {
            // The listener removes itself and adds another while its own event is being delivered.
            // The delivery must not depend on a list that changes under it, and the new listener
            // waits for the next event, so addedCalls is 0 after the first mount and 1 after the
            // second.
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

// Each mounted delta is held once: moved in without a copy and shared by the
// manager and the overlay, also after the overlay is rebuilt.
TEST(DlcMountManagerTest, EachMountedDeltaIsHeldOnceAndShared) {
    DeltaOverlay overlay;
    DlcMountManager dlc(&overlay);
    DeltaPak a = OneFile("f", std::string(1000, 'a'));
    // Moving a vector keeps its buffer, so finding this address again later shows that no step
    // copied the bytes.
    const std::uint8_t* aBytes = a.payload.data();
    ASSERT_TRUE(dlc.Mount("a", std::move(a)));
    ASSERT_TRUE(dlc.Mount("b", OneFile("g", std::string(300, 'b'))));
    ASSERT_TRUE(dlc.Mount("c", OneFile("h", std::string(20, 'c'))));
    ASSERT_EQ(dlc.MountedDeltas().size(), 3u);
    ASSERT_EQ(overlay.Layers().size(), 3u);
    EXPECT_EQ(dlc.MountedDeltas()[0]->payload.data(), aBytes);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(overlay.Layers()[i].delta, dlc.MountedDeltas()[i]) << i;
        // The count of 2 also needs MountedDeltas to expose the manager's own pointers: a returned
        // copy of the list would add a third owner.
        EXPECT_EQ(dlc.MountedDeltas()[i].use_count(), 2) << i;  // the manager and the overlay, nobody else
    }
    // 1000 + 300 + 20 payload bytes; without b it is 1020.
    EXPECT_EQ(dlc.HeldBytes(), 1320u);

    // This extra handle keeps the delta alive past Shutdown, so the final count of 1 shows that
    // both the manager and the overlay let go.
    const std::shared_ptr<const DeltaPak> c = dlc.MountedDeltas()[2];
    ASSERT_TRUE(dlc.Unmount("b"));
    ASSERT_EQ(overlay.Layers().size(), 2u);
    EXPECT_EQ(overlay.Layers()[0].delta->payload.data(), aBytes);
    EXPECT_EQ(overlay.Layers()[1].delta, c);
    EXPECT_EQ(c.use_count(), 3);  // this test's handle, the manager, the overlay
    EXPECT_EQ(dlc.HeldBytes(), 1020u);
    dlc.Shutdown();
    EXPECT_EQ(dlc.HeldBytes(), 0u);
    EXPECT_EQ(c.use_count(), 1);
}

// Mounts stop at the total cap: a delta that does not fit in what is left
// is refused and changes nothing; an unmount makes room again.
TEST(DlcMountManagerTest, MountsStopAtTheTotalCap) {
    EXPECT_EQ(kDlcMaxHeldBytes, std::uint64_t{1} << 30);
    DeltaOverlay overlay;
    // A cap of 100 bytes keeps the sums small: 60 held leaves 40, so 41 is refused and 40 fits
    // exactly.
    DlcMountManager dlc(&overlay, 100);
    std::vector<std::string> events;
    dlc.AddListener([&events](const DlcMountEvent& e) { events.push_back(e.label); });
    EXPECT_EQ(dlc.MaxHeldBytes(), 100u);
    ASSERT_TRUE(dlc.Mount("a", OneFile("f", std::string(60, 'a'))));
    EXPECT_EQ(dlc.FreeBytes(), 40u);
    EXPECT_FALSE(dlc.Mount("b", OneFile("g", std::string(41, 'b'))));
    EXPECT_EQ(dlc.MountedLabels(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(overlay.Layers().size(), 1u);
    EXPECT_EQ(dlc.HeldBytes(), 60u);
    ASSERT_TRUE(dlc.Mount("c", OneFile("g", std::string(40, 'c'))));  // exactly full
    EXPECT_EQ(dlc.FreeBytes(), 0u);
    EXPECT_FALSE(dlc.Mount("d", OneFile("h", "d")));
    ASSERT_TRUE(dlc.Mount("e", DeltaPak{}));  // nothing held: still fits
    ASSERT_TRUE(dlc.Unmount("a"));
    // Unmounting a leaves the 40 bytes of c held, and 40 + 41 gives 81. The b refused earlier can
    // be mounted now, so the refusal did not reserve its label.
    ASSERT_TRUE(dlc.Mount("b", OneFile("g", std::string(41, 'b'))));
    EXPECT_EQ(dlc.HeldBytes(), 81u);
    // Only labels are recorded here, so the second a is its unmount. The refused b and d do not
    // appear.
    EXPECT_EQ(events, (std::vector<std::string>{"a", "c", "e", "a", "b"}));
    EXPECT_EQ(overlay.Lookup("g").label, "b");
}

TEST(DlcMountManagerTest, WithoutOverlayNothingMounts) {
    DlcMountManager dlc(nullptr);
    EXPECT_FALSE(dlc.Mount("a", DeltaPak{}));
    EXPECT_FALSE(dlc.Unmount("a"));
    // Rebuilding without an overlay has to be a harmless call, not a null dereference.
    dlc.RebuildOverlay();
    EXPECT_TRUE(dlc.MountedLabels().empty());
}

TEST(DeltaOverlayTest, NewestLayerDecidesAndRemovalHidesOlderCopies) {
    DeltaOverlay overlay;
    overlay.Push("old", OneFile("f", "old"));
    DeltaPak removal;
    // Kind 2 marks a removal. It answers the lookup itself with Removed, which differs from Absent
    // in that the search stops there and the older f stays hidden.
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

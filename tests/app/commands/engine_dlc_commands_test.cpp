// The DLC console commands of a headless engine: every reply, the overlay a
// mount puts over loose files, and its rebuild when a delta is unmounted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/files/vfs.h"
#include "tests/app/headless_engine.h"
#include "tests/common/delta_pak_builder.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

using test_support::ExpectReplies;
using test_support::HeadlessEngine;
using test_support::InHeadlessChild;

// The file as the virtual file system serves it now; nothing when absent.
std::optional<std::string> Served(const std::string& name) {
    const auto bytes = core::VFS::Get().ReadFile(name);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

TEST(EngineDlcCommandsTest, BadFilesAreRefusedWithTheirStatus) {
    InHeadlessChild([](HeadlessEngine&) {
        test::TempDir dir;
        const std::string text = (dir.Path() / "notes.txt").string();
        test::WriteTestFile(text, "just some text, not a delta pak\n");
        std::string version2 = test::BuildDeltaPak({{"a.txt", "a"}});
        version2[4] = 2;
        const std::string v2 = (dir.Path() / "v2.kdpk").string();
        test::WriteTestFile(v2, version2);
        const std::string shortPak = (dir.Path() / "short.kdpk").string();
        test::WriteTestFile(shortPak, test::BuildDeltaPak({{"a.txt", "a"}}).substr(0, 87));
        const std::string fifo = (dir.Path() / "pipe").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        const std::string folder = dir.Path().string();

        ExpectReplies({
            {"dlc.mount", "usage: dlc.mount <label> <file>"},
            {"dlc.mount only", "usage: dlc.mount <label> <file>"},
            {"dlc.unmount", "usage: dlc.unmount <label>"},
            {"dlc.list", "no DLC mounted"},
            {"dlc.mount t " + text, "bad delta pak (BadMagic): " + text},
            {"dlc.mount t " + v2, "bad delta pak (BadVersion): " + v2},
            {"dlc.mount t " + shortPak, "bad delta pak (Truncated): " + shortPak},
            {"dlc.mount t " + folder + "/missing.kdpk", "cannot read delta pak: " + folder + "/missing.kdpk"},
            {"dlc.mount t " + fifo, "cannot read delta pak: " + fifo},  // never blocks on the pipe
            {"dlc.mount t " + folder, "cannot read delta pak: " + folder},
            {"dlc.mount t /dev/zero", "cannot read delta pak: /dev/zero"},
            {"dlc.unmount t", "not mounted: t"},
            {"dlc.list", "no DLC mounted"},
        });
    });
}

TEST(EngineDlcCommandsTest, MountOverridesLooseFilesAndUnmountRebuildsTheOverlay) {
    InHeadlessChild([](HeadlessEngine&) {
        // Loose files are looked up from the working directory: the child's own folder.
        const std::filesystem::path cwd = std::filesystem::current_path();
        test::WriteTestFile(cwd / "dlc_probe.txt", "loose");
        test::WriteTestFile(cwd / "dlc_hidden.txt", "loose hidden");
        test::TempDir dir;
        const std::string a = (dir.Path() / "a.kdpk").string();
        const std::string b = (dir.Path() / "b.kdpk").string();
        test::WriteTestFile(
            a, test::BuildDeltaPak(
                   {{"dlc_probe.txt", "from a"}, {"dlc_only_a.txt", "only a"}, {"dlc_hidden.txt", "", true}}));
        test::WriteTestFile(b, test::BuildDeltaPak({{"dlc_probe.txt", "from b"}}));

        ASSERT_EQ(Served("dlc_probe.txt"), "loose");
        ExpectReplies({{"dlc.mount A " + a, "mounted 'A' (3 entries)"}});
        EXPECT_EQ(Served("dlc_probe.txt"), "from a");
        EXPECT_EQ(Served("dlc_only_a.txt"), "only a");
        EXPECT_EQ(Served("dlc_hidden.txt"), std::nullopt);
        ExpectReplies({
            {"dlc.mount A " + b, "mount failed (label already mounted?): A"},
            {"dlc.mount a " + b, "mounted 'a' (1 entries)"},  // labels are case-sensitive
            {"dlc.list", "mounted DLC (2): A a"},
        });
        EXPECT_EQ(Served("dlc_probe.txt"), "from b");  // the newest delta wins
        ExpectReplies({
            {"dlc.unmount A", "unmounted 'A'"},
            {"dlc.list", "mounted DLC (1): a"},
            {"dlc.unmount A", "not mounted: A"},
        });
        EXPECT_EQ(Served("dlc_probe.txt"), "from b");
        EXPECT_EQ(Served("dlc_only_a.txt"), std::nullopt);
        EXPECT_EQ(Served("dlc_hidden.txt"), "loose hidden");
        ExpectReplies({{"dlc.unmount a", "unmounted 'a'"}, {"dlc.list", "no DLC mounted"}});
        EXPECT_EQ(Served("dlc_probe.txt"), "loose");
    });
}

// A mounted pak is held once, shared by the manager and the overlay; a pak
// that cannot fit in what the mounted ones leave of the 1 GiB is refused from
// its size before any of it is read (a zero-filled file that was read would
// be a bad delta pak instead).
TEST(EngineDlcCommandsTest, PaksAreHeldOnceAndStopAtTheTotalCap) {
    InHeadlessChild([](HeadlessEngine&) {
        test::TempDir dir;
        const std::string small = (dir.Path() / "small.kdpk").string();
        test::WriteTestFile(small, test::BuildDeltaPak({{"dlc_cap_probe.txt", std::string(5000, 's')}}));
        const std::uint64_t smallSize = std::filesystem::file_size(small);
        const std::uint64_t cap = core::kDlcMaxHeldBytes;
        // Sparse: their sizes are real, their bytes are never written.
        const std::string rest = (dir.Path() / "rest.kdpk").string();
        const std::string whole = (dir.Path() / "whole.kdpk").string();
        test::WriteTestFile(rest, "");
        test::WriteTestFile(whole, "");
        std::filesystem::resize_file(rest, cap - smallSize + 1);
        std::filesystem::resize_file(whole, cap + 1);

        ExpectReplies({
            {"dlc.mount big " + whole, "delta pak too large: " + whole +
                                           " (1073741825 bytes; 1073741824 of 1073741824 "
                                           "DLC bytes free)"},
            {"dlc.mount small " + small, "mounted 'small' (1 entries)"},
        });
        const std::string free = std::to_string(cap - smallSize);
        ExpectReplies({
            {"dlc.mount rest " + rest, "delta pak too large: " + rest + " (" + std::to_string(cap - smallSize + 1) +
                                           " bytes; " + free + " of 1073741824 DLC bytes free)"},
            {"dlc.mount small " + whole, "mount failed (label already mounted?): small"},
            {"dlc.list", "mounted DLC (1): small"},
        });
        const std::vector<core::DeltaOverlay::Layer>& layers = core::VFS::Get().GetDeltaOverlay()->Layers();
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].delta.use_count(), 2);  // the manager's and the overlay's one copy
        EXPECT_EQ(layers[0].delta->payload.size(), 5000u);
        EXPECT_EQ(layers[0].delta->payload.capacity(), smallSize);  // the file's own buffer
        EXPECT_EQ(Served("dlc_cap_probe.txt"), std::string(5000, 's'));
        ExpectReplies({{"dlc.unmount small", "unmounted 'small'"}, {"dlc.list", "no DLC mounted"}});
    });
}

}  // namespace
}  // namespace kavo::app

#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace kavo::pal {

/// Fills `dir` with the kinds of file the readers tell apart: "fifo", a
/// named pipe (opening it for reading would wait for a writer), "ten.txt",
/// ten bytes, and "link.txt", a symbolic link to it. False when the pipe
/// could not be made (and then nothing else is).
[[nodiscard]] inline bool MakeFileKinds(const test::TempDir& dir) {
    if (::mkfifo((dir / "fifo").c_str(), 0600) != 0) {
        return false;
    }
    test::WriteTestFile(dir.Path() / "ten.txt", "0123456789");
    std::filesystem::create_symlink(dir / "ten.txt", dir / "link.txt");
    return true;
}

}  // namespace kavo::pal

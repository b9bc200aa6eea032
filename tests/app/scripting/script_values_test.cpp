// The file scripts keep numbers in: its place under the Saved directory, the
// exact bytes a save leaves, what a load accepts, and files that must be
// neither trusted nor lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/scripting/script_values.h"
#include "engine/core/files/store_file_lock.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

TEST(ScriptValuesTest, PathIsSavedThenProjectThenFileAndRefusesNamesThatAreNotOneFolder) {
    struct Case {
        std::string saved;
        bool open;
        std::string project;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"D", true, "Demo", "D/Demo/script_values.json"},
        {"D", false, "Demo", "D/script_values.json"},
        {"", true, "Demo", "Saved/Demo/script_values.json"},
        {"", false, "", "Saved/script_values.json"},
        {"D", true, "..x", "D/..x/script_values.json"},
        {"D", true, "My Game", "D/My Game/script_values.json"},
        {"D", true, "../../x", std::nullopt},
        {"D", true, "", std::nullopt},
        {"D", true, ".", std::nullopt},
        {"D", true, "..", std::nullopt},
        {"D", true, "a/b", std::nullopt},
        {"D", true, "a\\b", std::nullopt},
        {"D", true, std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeScriptValuesPath(c.saved, c.open, c.project), c.path) << c.project;
    }
}

// One save into a file that holds `before` (nothing: no file).
struct SaveCase {
    const char* name;
    std::optional<std::string> before;
    std::string key;
    double value;
    std::string after;
};

TEST(ScriptValuesTest, SaveWritesTheWholeObjectIndentedWithoutAFinalLineFeed) {
    const std::vector<SaveCase> cases = {
        {"no file", std::nullopt, "best", 12.5, "{\n  \"best\": 12.5\n}"},
        {"integer kept", R"({"count": 7, "neg": -3})", "best", 12.5,
         "{\n  \"best\": 12.5,\n  \"count\": 7,\n  \"neg\": -3\n}"},
        {"empty file: no value to lose", "", "a", 1.0, "{\n  \"a\": 1.0\n}"},
        {"text member replaced", R"({"a": "x", "b": true})", "a", 3.0, "{\n  \"a\": 3.0,\n  \"b\": true\n}"},
        {"keys exact", R"({"Best": 1.0})", "best", 2.0, "{\n  \"Best\": 1.0,\n  \"best\": 2.0\n}"},
    };
    for (const SaveCase& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "Demo/script_values.json";
        if (c.before) {
            test::WriteTestFile(path, *c.before);
        }
        EXPECT_EQ(SaveScriptNumber(path, c.key, c.value), SaveNumberResult::Saved) << c.name;
        EXPECT_EQ(test::ReadTestFile(path), c.after) << c.name;
        EXPECT_EQ(LoadScriptNumber(path, c.key), c.value) << c.name;
    }
}

TEST(ScriptValuesTest, LoadAcceptsNumbersOfEveryKindOnlyInAnObject) {
    struct Case {
        std::optional<std::string> file;
        std::string key;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "best", std::nullopt},
        {R"({"best": 12.5})", "best", 12.5},
        {R"({"best": 7})", "best", 7.0},
        {R"({"best": -7})", "best", -7.0},
        {R"({"best": 18446744073709551615})", "best", 18446744073709551615.0},
        {R"({"best": 12.5})", "Best", std::nullopt},
        {R"({"best": "12.5"})", "best", std::nullopt},
        {R"({"best": null})", "best", std::nullopt},
        {R"({"best": [1]})", "best", std::nullopt},
        {R"([12.5])", "best", std::nullopt},
        {"12.5", "best", std::nullopt},
        {R"({"best": 12.5)", "best", std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "script_values.json";
        if (c.file) {
            test::WriteTestFile(path, *c.file);
        }
        EXPECT_EQ(LoadScriptNumber(path, c.key), c.value) << c.file.value_or("(no file)") << " " << c.key;
    }
}

// A key that is not UTF-8 cannot be a JSON key as it is: written with a
// replacement character it would read back as nothing and collide with
// other such keys, so it is refused and the file keeps what it held.
TEST(ScriptValuesTest, KeysThatAreNotUtf8AreRefusedKeepingTheFile) {
    test::TempDir dir;
    const std::string path = dir / "script_values.json";
    test::WriteTestFile(path, R"({"kept": 1})");
    for (const std::string key : {std::string("\xff"), std::string("k\xc0"), std::string("\xed\xa0\x80"),
                                  std::string("\xc0\xaf"), std::string("\xf4\x90\x80\x80"), std::string("\xe2\x82")}) {
        std::string why;
        EXPECT_EQ(SaveScriptNumber(path, key, 2.0, &why), SaveNumberResult::BadKey) << key;
        EXPECT_EQ(why, "the key is not UTF-8 text");
        EXPECT_EQ(LoadScriptNumber(path, key), std::nullopt);
    }
    EXPECT_EQ(test::ReadTestFile(path), R"({"kept": 1})");
    EXPECT_EQ(LoadScriptNumber(path, "\xEF\xBF\xBD"), std::nullopt);
    // UTF-8 keys, a NUL byte included, are kept exactly.
    for (const std::string key : {std::string("\xE2\x82\xAC"), std::string("\xF0\x9F\x98\x80"), std::string("a\0b", 3)}) {
        EXPECT_EQ(SaveScriptNumber(path, key, 3.0), SaveNumberResult::Saved);
        EXPECT_EQ(LoadScriptNumber(path, key), 3.0);
    }
    EXPECT_EQ(LoadScriptNumber(path, "a"), std::nullopt);
}

// A file whose text is not a JSON object (or that nests deeper than the
// reader takes) is the user's to mend: a save never replaces it with one key.
TEST(ScriptValuesTest, AFileThatCannotBeParsedIsKeptAndTheSaveRefused) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"not JSON", "best = 3"},
        {"cut short", "{\"best\": 12.5"},
        {"array", "[1, 2]"},
        {"number", "42"},
        {"white space only", "  \n"},
        {"129 levels", "{\"deep\": " + std::string(128, '[') + std::string(128, ']') + "}"},
        {"a megabyte of brackets", std::string(kMaxScriptValuesBytes, '[')},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "script_values.json";
        test::WriteTestFile(path, c.text);
        std::string why;
        EXPECT_EQ(SaveScriptNumber(path, "best", 5.0, &why), SaveNumberResult::Unparsable) << c.name;
        EXPECT_EQ(why, "the values file is not a JSON object of at most 128 levels; it is kept as it is") << c.name;
        EXPECT_EQ(test::ReadTestFile(path), c.text) << c.name;
        why.clear();
        EXPECT_EQ(LoadScriptNumber(path, "best", &why), std::nullopt) << c.name;
        EXPECT_EQ(why, "the values file is not a JSON object of at most 128 levels") << c.name;
    }
    // 128 levels, the object's own included, are read and kept.
    test::TempDir dir;
    const std::string path = dir / "script_values.json";
    test::WriteTestFile(path, R"({"best": 1, "deep": )" + std::string(127, '[') + std::string(127, ']') + "}");
    EXPECT_EQ(LoadScriptNumber(path, "best"), 1.0);
    EXPECT_EQ(SaveScriptNumber(path, "next", 2.0), SaveNumberResult::Saved);
    EXPECT_EQ(LoadScriptNumber(path, "best"), 1.0);
    EXPECT_EQ(LoadScriptNumber(path, "next"), 2.0);
}

// The values are the user's: the file is 0600, the folders a save makes 0700.
TEST(ScriptValuesTest, TheFileAndTheFoldersASaveMakesAreTheUsersOnly) {
    test::TempDir dir;
    const std::string path = dir / "Saved/Demo/script_values.json";
    ASSERT_EQ(SaveScriptNumber(path, "best", 1.0), SaveNumberResult::Saved);
    const auto mode = [](const std::string& at) {
        struct stat info {};
        EXPECT_EQ(::stat(at.c_str(), &info), 0) << at;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(dir / "Saved/Demo"), 0700u);
    EXPECT_EQ(mode(dir / "Saved"), 0700u);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(SaveScriptNumber(path, "best", 2.0), SaveNumberResult::Saved);
    EXPECT_EQ(mode(path), 0600u) << "a replaced file is the user's only again";
}

// The save holds the file's lock from its read to its rename: while another
// holds it, the save waits its bound and is refused as "lock busy", leaving
// the file; once it is free the save lands.
TEST(ScriptValuesTest, ASaveWhileAnotherHoldsTheLockIsRefusedAsBusy) {
    test::TempDir dir;
    const std::string path = dir / "script_values.json";
    ASSERT_EQ(SaveScriptNumber(path, "best", 1.0), SaveNumberResult::Saved);
    {
        const core::StoreFileLock other = core::StoreFileLock::Acquire(path + ".lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(other.Held());
        std::string why;
        EXPECT_EQ(SaveScriptNumber(path, "best", 2.0, &why), SaveNumberResult::LockBusy);
        EXPECT_TRUE(why.starts_with("lock busy (another process held it for ")) << why;
        EXPECT_EQ(LoadScriptNumber(path, "best"), 1.0);
    }
    EXPECT_EQ(SaveScriptNumber(path, "best", 3.0), SaveNumberResult::Saved);
    EXPECT_EQ(LoadScriptNumber(path, "best"), 3.0);
    // A key that alone passes the file's cap is refused as too large at once,
    // even while another holds the lock, and the file keeps what it held.
    {
        const core::StoreFileLock other = core::StoreFileLock::Acquire(path + ".lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(other.Held());
        std::string why;
        EXPECT_EQ(SaveScriptNumber(path, std::string(kMaxScriptValuesBytes + 1, 'k'), 4.0, &why),
                  SaveNumberResult::TooLarge);
        EXPECT_EQ(why, "the saved numbers would pass " + std::to_string(kMaxScriptValuesBytes) + " bytes");
    }
    EXPECT_EQ(LoadScriptNumber(path, "best"), 3.0);
    // A folder planted at the lock's name: no lock, no save, a cause.
    test::TempDir other;
    const std::string elsewhere = other / "script_values.json";
    std::filesystem::create_directory(elsewhere + ".lock");
    std::string why;
    EXPECT_EQ(SaveScriptNumber(elsewhere, "best", 1.0, &why), SaveNumberResult::NotWritten);
    EXPECT_TRUE(why.starts_with("its lock file cannot be used (")) << why;
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

TEST(ScriptValuesTest, SaveReplacesTheFileRatherThanRewritingItInPlace) {
    // A second name for the old file keeps the old bytes only when the save
    // wrote a new file and renamed it over the old one: a crash mid-write
    // then leaves the old values.
    test::TempDir dir;
    const std::string path = dir / "script_values.json";
    test::WriteTestFile(path, R"({"kept": 1})");
    ASSERT_EQ(::link(path.c_str(), (dir / "old.json").c_str()), 0);
    EXPECT_EQ(SaveScriptNumber(path, "best", 2.0), SaveNumberResult::Saved);
    EXPECT_EQ(test::ReadTestFile(dir / "old.json"), R"({"kept": 1})");
    EXPECT_EQ(test::ReadTestFile(path), "{\n  \"best\": 2.0,\n  \"kept\": 1\n}");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.json", "script_values.json", "script_values.json.lock"}))
        << "no temporary file is left, only the lock file beside the values";
}

TEST(ScriptValuesTest, WhatCannotBeReadIsNeitherTrustedNorReplaced) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& at, const std::filesystem::path& dir);
    };
    const std::vector<Case> cases = {
        {"pipe", [](const std::filesystem::path& at,
                    const std::filesystem::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"link",
         [](const std::filesystem::path& at, const std::filesystem::path& dir) {
             test::WriteTestFile(dir / "elsewhere.json", R"({"best": 1})");
             std::filesystem::create_symlink(dir / "elsewhere.json", at);
         }},
        {"folder",
         [](const std::filesystem::path& at, const std::filesystem::path&) { std::filesystem::create_directory(at); }},
        {"too large",
         [](const std::filesystem::path& at, const std::filesystem::path&) {
             test::WriteTestFile(at, "{\"best\": 1" + std::string(kMaxScriptValuesBytes, ' ') + "}");
         }},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::filesystem::path at = dir.Path() / "script_values.json";
        c.make(at, dir.Path());
        const auto type = std::filesystem::symlink_status(at).type();
        const auto size = type == std::filesystem::file_type::regular ? std::filesystem::file_size(at) : 0;
        EXPECT_EQ(LoadScriptNumber(at.string(), "best"), std::nullopt) << c.name;
        EXPECT_EQ(SaveScriptNumber(at.string(), "best", 5.0), SaveNumberResult::NotWritten) << c.name;
        EXPECT_EQ(std::filesystem::symlink_status(at).type(), type) << c.name;
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(at), size) << c.name;
        }
    }
    test::TempDir dir;
    const std::string elsewhere = dir / "elsewhere.json";
    test::WriteTestFile(elsewhere, R"({"best": 1})");
    std::filesystem::create_symlink(elsewhere, dir.Path() / "script_values.json");
    EXPECT_EQ(SaveScriptNumber(dir / "script_values.json", "best", 5.0), SaveNumberResult::NotWritten);
    EXPECT_EQ(test::ReadTestFile(elsewhere), R"({"best": 1})") << "the link's target is untouched";
}

// A save whose file would be larger than the reader takes is refused before
// anything is replaced, so every value saved before still reads back and
// later saves still land; up to the limit a save is written.
TEST(ScriptValuesTest, ASaveTheReaderWouldRefuseReplacesNothing) {
    test::TempDir dir;
    const std::string path = dir / "script_values.json";
    ASSERT_EQ(SaveScriptNumber(path, "best", 12.5), SaveNumberResult::Saved);
    const std::string before = test::ReadTestFile(path);
    // "{\n  \"best\": 12.5,\n  \"<key>\": 1.0\n}": 32 bytes around the key.
    const std::size_t around = std::string("{\n  \"best\": 12.5,\n  \"\": 1.0\n}").size();
    const std::string tooLong(kMaxScriptValuesBytes - around + 1, 'k');
    EXPECT_EQ(SaveScriptNumber(path, tooLong, 1.0), SaveNumberResult::TooLarge);
    EXPECT_EQ(SaveScriptNumber(path, std::string(1100000, 'k'), 1.0), SaveNumberResult::TooLarge);
    EXPECT_EQ(test::ReadTestFile(path), before);
    EXPECT_EQ(LoadScriptNumber(path, "best"), 12.5);

    const std::string longest(kMaxScriptValuesBytes - around, 'k');
    ASSERT_EQ(SaveScriptNumber(path, longest, 1.0), SaveNumberResult::Saved);
    EXPECT_EQ(std::filesystem::file_size(path), kMaxScriptValuesBytes);
    EXPECT_EQ(LoadScriptNumber(path, longest), 1.0);
    EXPECT_EQ(LoadScriptNumber(path, "best"), 12.5);
    EXPECT_EQ(SaveScriptNumber(path, "best", 13.5), SaveNumberResult::Saved) << "as long as 12.5: still fits";
    EXPECT_EQ(SaveScriptNumber(path, "best", 13.25), SaveNumberResult::TooLarge) << "one byte more";
    EXPECT_EQ(LoadScriptNumber(path, "best"), 13.5);
}

}  // namespace
}  // namespace kavo::app

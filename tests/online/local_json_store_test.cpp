// The file rules shared by the local online services: whole-file saves with
// sorted keys, lenient loads, and unreadable files kept aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/online/local_json_store.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

using Result = LocalJsonStore::LoadResult;

// Runs a store against real files in a temporary folder and checks the bytes it writes, the result
// of each load and the lines it logs. A load hands the parsed root to a callback and reports
// whether the file was missing, of another type, broken or read. A failed parse also matters to
// the next save, which first moves the broken file aside. Each test has its own folder, and the
// log is captured only around the calls it judges.
TEST(LocalJsonStoreTest, SaveWritesSortedIndentedWholeObjectWithoutNewline) {
    test::TempDir dir;
    // The first text opens the log messages and the second is the "type" that is written on save
    // and demanded on load.
    LocalJsonStore store("LocalStubThing", "thing");
    const std::string path = dir / "a/b/x.json";
    // The folders a/b do not exist yet, so the save has to create them. "type" and "version" are
    // not passed in; the store adds them, and they are sorted in among the caller's keys.
    ASSERT_TRUE(store.Save(path, {{"zeta", 1}, {"alpha", {{"uid", "u"}}}, {"list", nlohmann::json::array()}}, false));
    EXPECT_EQ(test::ReadTestFile(path),
              "{\n  \"alpha\": {\n    \"uid\": \"u\"\n  },\n  \"list\": [],\n  \"type\": \"thing\",\n"
              "  \"version\": 1,\n  \"zeta\": 1\n}");
    // Bytes that are not UTF-8 never make a save throw.
    EXPECT_TRUE(store.Save(path, {{"name", std::string("\xff\xfe")}}, false));
}

TEST(LocalJsonStoreTest, LoadsOnlyObjectsOfItsTypeAndWarnsOncePerBrokenFile) {
    test::TempDir dir;
    // Nesting: 128 levels are read, one more is refused before parsing;
    // brackets inside strings and after the first value do not count.
    const auto nested = [](int depth, const std::string& tail = "") {
        // The object itself is one level, so depth 128 means 127 arrays inside it.
        return "{\"type\":\"thing\",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}" + tail;
    };
    const std::string deepest = nested(128);
    const std::string tooDeep = nested(129);
    const std::string deepText = "{\"type\":\"thing\",\"names\":[\"" + std::string(300, '[') + "\"]}";
    // The value closes after two levels; the 300 brackets behind it would exceed the limit if the
    // count went on to the end of the text.
    const std::string deepAfter = nested(2, " " + std::string(300, '['));
    struct Case {
        const char* text;  // nullptr: no file
        Result result;
        std::vector<std::string> names;  // what `read` collected
        bool warned;
    };
    // Ignored is silent and stands for well-formed JSON that is not an object of this type;
    // ParseFailed warns. Text after the first value is tolerated, and version 7 loads like version
    // 1. In the case with the 2, the callback itself throws after collecting "a": the load reports
    // a parse failure, but what was read before it stays.
    const Case cases[] = {
        {nullptr, Result::Missing, {}, false},
        {"{\"type\":\"other\",\"names\":[\"a\"]}", Result::Ignored, {}, false},
        {"[{\"type\":\"thing\"}]", Result::Ignored, {}, false},
        {"{\"names\":[\"a\"]}", Result::Ignored, {}, false},
        {"{\"type\":\"thing\",\"names\":[\"a\",\"b\"]} trailing junk", Result::Loaded, {"a", "b"}, false},
        {"{\"type\":\"thing\",\"version\":7}", Result::Loaded, {}, false},
        {"{\"type\":\"thing\",\"names\":[\"a\",", Result::ParseFailed, {}, true},
        {"{\"type\":\"thing\",\"names\":[\"a\",2,\"c\"]}", Result::ParseFailed, {"a"}, true},
        {deepest.c_str(), Result::Loaded, {}, false},
        {tooDeep.c_str(), Result::ParseFailed, {}, true},
        {deepText.c_str(), Result::Loaded, {std::string(300, '[')}, false},
        {deepAfter.c_str(), Result::Loaded, {}, false},
    };
    for (const Case& c : cases) {
        // The case without a file has a null text, which must not be turned into a string.
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const std::string path = dir / "f.json";
        // Clears the file of the case before, so that the null case really finds none.
        std::filesystem::remove(path);
        if (c.text != nullptr) {
            test::WriteTestFile(path, c.text);
        }
        // A new store for each case, so that nothing remembered about an earlier broken file plays
        // a part.
        LocalJsonStore store("LocalStubThing", "thing");
        test::LogCapture log;
        std::vector<std::string> names;
        const Result result = store.Load(path, "LoadFromDisk", [&](const nlohmann::json& root) {
            for (const auto& name : root.value("names", nlohmann::json::array())) {
                names.push_back(name.get<std::string>());
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(names, c.names);
        int warnings = 0;
        for (const auto& line : log.Lines()) {
            // Each match adds 1 to the count. rfind with position 0 is a prefix test, which leaves
            // the parser's reason at the end open.
            warnings += line.category == "Core" && line.level == core::LogLevel::Warning &&
                        line.message.rfind("LocalStubThing::LoadFromDisk: parse '" + path + "' failed: ", 0) == 0;
        }
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        // The total shows that no other line was logged beside the warning.
        EXPECT_EQ(log.Lines().size(), c.warned ? 1u : 0u);
    }
}

TEST(LocalJsonStoreTest, UnreadableFileIsMovedAsideBeforeTheNextSave) {
    test::TempDir dir;
    const std::string path = dir / "shared.json";
    test::WriteTestFile(path + ".corrupt", "older");
    test::WriteTestFile(path, "{\"type\":\"thing\",\"bad\"");
    LocalJsonStore store("LocalStubThing", "thing");
    // Only this failed load lets the store know that the file is unreadable; the save below acts
    // on it.
    EXPECT_EQ(store.Load(path, "LoadFromDisk", [](const nlohmann::json&) {}), Result::ParseFailed);
    test::LogCapture log;
    ASSERT_TRUE(store.Save(path, {{"n", 1}}, true));
    // The earlier aside, "older", has been replaced: a single name is used, and it holds the
    // latest unreadable text.
    EXPECT_EQ(test::ReadTestFile(path + ".corrupt"), "{\"type\":\"thing\",\"bad\"");
    EXPECT_TRUE(log.Has("LocalStubThing::SaveToDisk: moved unreadable '" + path + "' aside to '" + path + ".corrupt'"));
    // Only once: the second save replaces the file it wrote itself.
    log.Clear();
    // Moving aside again would put the good {"n": 1} over the broken text that is being kept.
    ASSERT_TRUE(store.Save(path, {{"n", 2}}, true));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(test::ReadTestFile(path + ".corrupt"), "{\"type\":\"thing\",\"bad\"");
}

TEST(LocalJsonStoreTest, SaveFailuresAreLoggedWithTheirMessages) {
    test::TempDir dir;
    // A plain file where a parent folder is needed makes mkdir fail, and a folder where the file
    // belongs makes open fail. Neither depends on permissions, which a root user would bypass.
    test::WriteTestFile(dir / "blocker", "a file where a folder should be");
    std::filesystem::create_directories(dir / "folder.json");
    LocalJsonStore store("LocalStubThing", "thing");
    test::LogCapture log;

    EXPECT_FALSE(store.Save(dir / "blocker/x.json", {}, false));
    EXPECT_TRUE(log.Contains("LocalStubThing::SaveToDisk: mkdir failed for '" + (dir / "blocker/x.json") + "': "));
    // With true as the last argument the mkdir message leaves out the path; with false, as above,
    // it names it.
    EXPECT_FALSE(store.Save(dir / "blocker/shared.json", {}, true));
    EXPECT_TRUE(log.Contains("LocalStubThing::SaveToDisk: mkdir failed: "));
    EXPECT_FALSE(store.Save(dir / "folder.json", {}, false));
    EXPECT_TRUE(log.Has("LocalStubThing::SaveToDisk: open '" + (dir / "folder.json") + "' failed"));
    for (const auto& line : log.Lines()) {
        // Judges the store's own lines only, whatever else the capture may have picked up.
        if (line.message.rfind("LocalStubThing", 0) == 0) {
            EXPECT_EQ(line.level, core::LogLevel::Error);
            EXPECT_EQ(line.category, "Core");
        }
    }
}

}  // namespace
}  // namespace kavo::online

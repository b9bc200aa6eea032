// The file rules shared by the local online services: whole-file saves with
// sorted keys, lenient loads, and unreadable files kept aside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/files/store_file_lock.h"
#include "engine/online/local_stub/local_json_store.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

using core::StoreFileLock;

using Result = LocalJsonStore::LoadResult;

// Checks the file store on its own and through bindings, which tie a service's memory to its file.
// Saves write the whole object, loads hand the parsed root to a callback, and an update takes a
// lock beside the file before it runs the change and writes. When an update fails, file and memory
// must still agree: an oversized write is undone in memory, and a lock that cannot be had keeps
// the change from running. Unreadable files are set aside under fresh names, so no earlier copy is
// lost.
TEST(LocalJsonStoreTest, SaveWritesSortedIndentedWholeObjectWithoutNewline) {
    test::TempDir dir;
    LocalJsonStore store("LocalStubThing", "thing");
    const std::string path = dir / "a/b/x.json";
    // The missing folders a/b are created by the save. The caller passes neither "type" nor
    // "version"; the store adds both before the keys are sorted.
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
        // The enclosing object counts as the first level, so 129 levels are one object and 128
        // arrays.
        return "{\"type\":\"thing\",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}" + tail;
    };
    const std::string deepest = nested(128);
    const std::string tooDeep = nested(129);
    // The 300 brackets are the text of one name, and that name must arrive whole.
    const std::string deepText = "{\"type\":\"thing\",\"names\":[\"" + std::string(300, '[') + "\"]}";
    const std::string deepAfter = nested(2, " " + std::string(300, '['));
    struct Case {
        const char* text;  // nullptr: no file
        Result result;
        std::vector<std::string> names;  // what `read` collected
        bool warned;
    };
    // Separates files that are not the store's (Ignored, no warning) from files that are broken
    // (ParseFailed, one warning). A text cut off in the array gives no names, as the callback
    // never sees a root; the wrong element 2 gives "a", as there the callback fails halfway.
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
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const std::string path = dir / "f.json";
        // Without this the case that expects no file would find the one from an earlier round.
        std::filesystem::remove(path);
        if (c.text != nullptr) {
            test::WriteTestFile(path, c.text);
        }
        // Nothing a store remembers about one case's file may reach the next.
        LocalJsonStore store("LocalStubThing", "thing");
        test::LogCapture log;
        std::vector<std::string> names;
        const Result result = store.Load(path, "LoadFromDisk", [&](const nlohmann::json& root) {
            for (const auto& name : root.value("names", nlohmann::json::array())) {
                // Throws on an element that is not a string; the load has to catch that and report
                // it like a syntax error.
                names.push_back(name.get<std::string>());
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(names, c.names);
        int warnings = 0;
        for (const auto& line : log.Lines()) {
            warnings += line.category == "Core" && line.level == core::LogLevel::Warning &&
                        line.message.rfind("LocalStubThing::LoadFromDisk: parse '" + path + "' failed: ", 0) == 0;
        }
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        EXPECT_EQ(log.Lines().size(), c.warned ? 1u : 0u);
    }
}

TEST(LocalJsonStoreTest, EachUnreadableVersionIsMovedAsideUnderItsOwnNameBeforeTheNextSave) {
    test::TempDir dir;
    const std::string path = dir / "shared.json";
    // Occupies the first aside name. It must survive, so the two broken versions go to .corrupt.1
    // and .corrupt.2.
    test::WriteTestFile(path + ".corrupt", "older");
    LocalJsonStore store("LocalStubThing", "thing");
    const std::string versions[] = {"{\"type\":\"thing\",\"bad\"", "{\"type\":\"thing\",\"worse\":["};
    const std::string asides[] = {path + ".corrupt.1", path + ".corrupt.2"};
    // Both rounds use one store, so moving a file aside must work again after a clean save. In
    // round 1 the file {"n": 10} is overwritten with a second broken text, which has to be noticed
    // by its own failed load.
    for (int i = 0; i < 2; ++i) {
        test::WriteTestFile(path, versions[i]);
        EXPECT_EQ(store.Load(path, "LoadFromDisk", [](const nlohmann::json&) {}), Result::ParseFailed);
        test::LogCapture log;
        ASSERT_TRUE(store.Save(path, {{"n", i}}, true));
        EXPECT_TRUE(
            log.Has("LocalStubThing::SaveToDisk: moved unreadable '" + path + "' aside to '" + asides[i] + "'"));
        // Only once: the next save replaces the file it wrote itself.
        log.Clear();
        // A quiet log means nothing was moved: the file on disk is now the store's own.
        ASSERT_TRUE(store.Save(path, {{"n", i + 10}}, true));
        EXPECT_TRUE(log.Lines().empty());
    }
    // Every copy a user might want back is still there.
    EXPECT_EQ(test::ReadTestFile(path + ".corrupt"), "older");
    EXPECT_EQ(test::ReadTestFile(asides[0]), versions[0]);
    EXPECT_EQ(test::ReadTestFile(asides[1]), versions[1]);
}

// A store over a list of names, as a service binds its memory to its file.
struct Names {
    std::vector<std::string> names;
    // The fields go by position: the label for load messages, a reset, a reader, a writer and a
    // flag. The lambdas hold `this`, so the object must stay in place for as long as the binding
    // is used.
    LocalJsonStore::Binding Binding() {
        // The reader only appends, so without this reset a second load would list the names twice.
        return {"LoadFromDisk", [this] { names.clear(); },
                [this](const nlohmann::json& root) {
                    // A file without "names" gives an empty list and not an error.
                    for (const auto& name : root.value("names", nlohmann::json::array())) {
                        names.push_back(name.get<std::string>());
                    }
                },
                [this] {
                    // Gives only the service's own data; "type" and "version" come from the store.
                    return nlohmann::json{{"names", names}};
                },
                true};
    }
    /// Replaces the names through a change of the store.
    [[nodiscard]] bool Put(LocalJsonStore& store, const std::string& path, std::vector<std::string> replacement) {
        // The change takes effect on memory first, and returning true asks for the result to be
        // written. It moves `replacement` away, so it can deliver the names only once.
        return store.Update(path, Binding(), [&] {
            names = std::move(replacement);
            return true;
        });
    }
};

TEST(LocalJsonStoreTest, AWriteItsOwnLoadWouldRefuseIsRefusedAndMemoryKeepsTheFile) {
    test::TempDir dir;
    const std::string path = dir / "big.json";
    LocalJsonStore store("LocalStubThing", "thing");
    Names state;
    // Puts a good file in place, so that the refused write has something to lose.
    ASSERT_TRUE(state.Put(store, path, {"kept"}));
    const std::string before = test::ReadTestFile(path);
    test::LogCapture log;
    // Escaped, the name is six times its size: 11 MiB of control bytes
    // would be a 66 MiB file.
    EXPECT_FALSE(store.Update(path, state.Binding(), [&] {
        state.names.push_back(std::string(11u << 20, '\x01'));
        return true;
    }));
    EXPECT_EQ(test::ReadTestFile(path), before);
    // The change had already added the big name to memory. It must be gone again, or memory would
    // show a state that no file holds.
    EXPECT_EQ(state.names, (std::vector<std::string>{"kept"}));
    // An assertion, since the lines below index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Error);
    EXPECT_EQ(log.Lines()[0].message.rfind("LocalStubThing::SaveToDisk: refused to write '" + path + "': ", 0), 0u)
        << log.Lines()[0].message;
    EXPECT_NE(log.Lines()[0].message.find("more than the 67108864 a load reads"), std::string::npos);
    // A refused write says nothing against the file on disk, so the good file must not be moved
    // aside.
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
}

TEST(LocalJsonStoreTest, AChangeWaitsABoundedTimeForAnotherHolderAndThenChangesNothing) {
    test::TempDir dir;
    const std::string path = dir / "held.json";
    LocalJsonStore store("LocalStubThing", "thing");
    Names state;
    ASSERT_TRUE(state.Put(store, path, {"first"}));
    const std::string before = test::ReadTestFile(path);
    // Another holder, as a process stopped in the middle of its change.
    const StoreFileLock other = StoreFileLock::Acquire(path + ".lock", std::chrono::milliseconds(0));
    // The zero wait takes the lock at once or not at all; if it were not held, the update below
    // would have nothing to wait for.
    ASSERT_TRUE(other.Held());
    test::LogCapture log;
    bool ran = false;
    // A steady clock, so that a change of the system time cannot distort the measured wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.Update(path, state.Binding(), [&] {
        ran = true;
        return true;
    }));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the update did not give up early. The upper one leaves 30 seconds
    // of slack for a slow machine and still catches a wait without end.
    EXPECT_GE(waited, LocalJsonStore::kLockWait);
    EXPECT_LT(waited, LocalJsonStore::kLockWait + std::chrono::seconds(30));
    // The lock comes before the change, so a timeout leaves memory untouched and there is nothing
    // to undo.
    EXPECT_FALSE(ran);
    EXPECT_EQ(test::ReadTestFile(path), before);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message.rfind(
                  "LocalStubThing::SaveToDisk: could not lock '" + path + ".lock': another process held it for ", 0),
              0u)
        << log.Lines()[0].message;

    // Anything but a file under the lock's name fails the change at once.
    const std::string odd = dir / "odd.json";
    // Two things that are not plain lock files: a folder, and a link that leads to the first
    // store's lock.
    std::filesystem::create_directories(odd + ".lock");
    std::filesystem::create_symlink(path + ".lock", dir / "linked.json.lock");
    for (const std::string& target : {odd, dir / "linked.json"}) {
        SCOPED_TRACE(target);
        log.Clear();
        // The change itself agrees to be written, so only the lock can be the reason for the
        // failure.
        EXPECT_FALSE(store.Update(target, state.Binding(), [] { return true; }));
        // Without the lock the data file must not even be created.
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains("LocalStubThing::SaveToDisk: could not lock '" + target + ".lock': "));
    }
}

TEST(LocalJsonStoreTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    test::TempDir dir;
    // The content is valid and of the right type, so following the link would load it. The result
    // Missing can only mean that the link itself was refused.
    test::WriteTestFile(dir / "outside.json", R"({"type":"thing","names":["secret"]})");
    std::filesystem::create_symlink(dir / "outside.json", dir / "store.json");
    LocalJsonStore store("LocalStubThing", "thing");
    test::LogCapture log;
    std::vector<std::string> names;
    EXPECT_EQ(store.Load(dir / "store.json", "LoadFromDisk",
                         [&](const nlohmann::json& root) { names.push_back(root.dump()); }),
              Result::Missing);
    EXPECT_TRUE(names.empty());
    // A link counts as an absent file and not as a broken one, so there is no warning.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LocalJsonStoreTest, SaveFailuresAreLoggedWithTheirMessages) {
    test::TempDir dir;
    // The obstacles are a file in place of a folder and a folder in place of a file, which fail
    // for any user, whatever the permissions.
    test::WriteTestFile(dir / "blocker", "a file where a folder should be");
    std::filesystem::create_directories(dir / "folder.json");
    LocalJsonStore store("LocalStubThing", "thing");
    test::LogCapture log;

    EXPECT_FALSE(store.Save(dir / "blocker/x.json", {}, false));
    EXPECT_TRUE(log.Contains("LocalStubThing::SaveToDisk: mkdir failed for '" + (dir / "blocker/x.json") + "': "));
    // The last argument also chooses the wording: with true the mkdir message does not name the
    // path.
    EXPECT_FALSE(store.Save(dir / "blocker/shared.json", {}, true));
    EXPECT_TRUE(log.Contains("LocalStubThing::SaveToDisk: mkdir failed: "));
    EXPECT_FALSE(store.Save(dir / "folder.json", {}, false));
    EXPECT_TRUE(log.Has("LocalStubThing::SaveToDisk: open '" + (dir / "folder.json") + "' failed"));
    for (const auto& line : log.Lines()) {
        // Lines from elsewhere are skipped; each line of the store itself has to be an error, not
        // a warning as for a failed load.
        if (line.message.rfind("LocalStubThing", 0) == 0) {
            EXPECT_EQ(line.level, core::LogLevel::Error);
            EXPECT_EQ(line.category, "Core");
        }
    }
}

}  // namespace
}  // namespace kavo::online

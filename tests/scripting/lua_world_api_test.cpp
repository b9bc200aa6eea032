#include "engine/scripting/private/lua_world_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/audio_config.h"
#include "engine/audio/audio_engine.h"
#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/data/data_table_registry.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_ecs_systems.h"
#include "engine/physics/physics_world.h"
#include "engine/scripting/private/lua_entity.h"
#include "tests/common/placed_entity.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

// A tenth of a second of 16-bit mono silence at 8 kHz.
std::string SilentWav() {
    // 800 samples at 8000 a second last 0.1 s; at two bytes each they make 1600 bytes of data.
    const std::uint32_t samples = 800;
    const std::uint32_t dataBytes = samples * 2;
    std::string wav = "RIFF";
    // Appends the value's bytes in the machine's own order. WAV fields are little-endian, so the
    // file is well formed on a little-endian machine.
    auto u32 = [&](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, plus 1600 of data gives 1636.
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    // The fmt chunk's 16 bytes follow in fixed order: PCM, one channel, 8000 samples a second,
    // 16000 bytes a second (8000 * 2), 2 bytes a frame, 16 bits a sample. The rates must agree
    // with the sample size if these values change.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav += "data";
    u32(dataBytes);
    wav.append(dataBytes, '\0');
    return wav;
}

// Calls the API on entities placed by hand. No script system is registered here, so the chunks
// given to Eval and the menu callbacks they define are the Lua code that runs.
class LuaWorldApiTest : public LuaFixture {
protected:
    // The Name component is what kavo.findEntity and kavo.getName look at; entities made without
    // Spawn stay unnamed unless a test adds one.
    EntityID Spawn(const char* name, const glm::vec3& position) {
        const EntityID id = kavo::test::AddEntityAt(world, position);
        world.AddComponent(id, core::Name(name));
        return id;
    }
    // Writes the id as Lua sees it, with no fraction or exponent, so it can be spliced into a
    // chunk and also compared with the text Eval gives back.
    std::string Number(EntityID id) { return fmt::format("{:.0f}", EntityToNumber(id)); }
};

// Covers four kinds of entity: placed and named, created bare, destroyed with its id kept, and
// named without being placed.
TEST_F(LuaWorldApiTest, EntitiesTransformsAndNames) {
    const EntityID a = Spawn("door.left", {1, 2, 3});
    const EntityID b = Spawn("door.right", {0, 0, 0});
    const EntityID bare = world.CreateEntity();
    const EntityID gone = Spawn("gone", {4, 4, 4});
    world.DestroyEntity(gone);
    world.AddComponent(world.CreateEntity(), core::Name("lamp"));

    EXPECT_EQ(Eval("return kavo.getPosition(" + Number(a) + ")"), Strings({"1", "2", "3"}));
    // A dead id is not an error for the getters: they answer the neutral transform, which is
    // position 0, rotation 0, 0, 0, 1 (x, y, z, w) and scale 1. A live entity that was never
    // placed also reads as position 0.
    EXPECT_EQ(Eval("return kavo.getPosition(" + Number(gone) + ")"), Strings({"0", "0", "0"}));
    EXPECT_EQ(Eval("return kavo.getPosition(" + Number(bare) + ")"), Strings({"0", "0", "0"}));
    EXPECT_EQ(Eval("return kavo.getRotation(" + Number(gone) + ")"), Strings({"0", "0", "0", "1"}));
    EXPECT_EQ(Eval("return kavo.getScale(" + Number(gone) + ")"), Strings({"1", "1", "1"}));
    EXPECT_EQ(Eval("return kavo.isAlive(" + Number(a) + "), kavo.isAlive(" + Number(gone) + "), kavo.isAlive(-1)"),
              Strings({"true", "false", "false"}));

    EXPECT_EQ(Eval1("return kavo.findEntity('door.right')"), Number(b));
    // findEntity needs the whole name, so the prefix 'door' finds nothing, while findEntities on
    // the next line takes a prefix and lists its matches.
    EXPECT_EQ(Eval1("return kavo.findEntity('door')"), "nil");
    EXPECT_EQ(Eval1("return table.concat(kavo.findEntities('door.'), ',')"), Number(a) + "," + Number(b));
    // The three are door.left, door.right and lamp: "gone" was destroyed and the bare entity has
    // no name.
    EXPECT_EQ(Eval1("return #kavo.findEntities('')"), "3");  // every named entity
    EXPECT_EQ(Eval("return kavo.getName(" + Number(a) + "), kavo.getName(" + Number(bare) + ")"),
              Strings({"door.left", "nil"}));

    const std::string made = Eval1("local e = kavo.createEntity() kavo.setPosition(e, 5, 6, 7) "
                                   "kavo.setRotation(e, 0, 0, 2, 0) kavo.setScale(e, 2, 2, 2) return e");
    // The id comes back as text, so it is parsed to a double and mapped to an EntityID, the
    // reverse of Number.
    const EntityID id = NumberToEntityId(std::stod(made));
    ASSERT_TRUE(world.IsAlive(id));
    // The pointer leads into the world's component storage, so it is read before destroyEntity
    // below and not after.
    const Transform* t = world.GetComponent<Transform>(id);
    EXPECT_EQ(t->position, glm::vec3(5, 6, 7));
    // Lua passes x, y, z, w but this glm constructor takes w first, so the script's 0, 0, 2, 0 is
    // written here as 0, 0, 0, 2: z is 2 in both.
    EXPECT_EQ(t->rotation, glm::quat(0, 0, 0, 2));  // as given, not normalised
    EXPECT_EQ(t->scale, glm::vec3(2));
    Eval("kavo.destroyEntity(" + made + ")");
    EXPECT_FALSE(world.IsAlive(id));
    // A wrong argument type raises even though the entity is already dead; a missing entity does
    // not hide a mistake in the call.
    EXPECT_EQ(Eval1("return kavo.setPosition(" + made + ", 'x', 0, 0)").rfind("error: ", 0), 0u);
}

// A script's params are "key=value" entries split by semicolons, and the value's text decides
// whether Lua gets a number, a boolean or a string.
TEST_F(LuaWorldApiTest, ParamsParseNumbersBooleansAndText) {
    const EntityID id = Spawn("s", {0, 0, 0});
    core::Script script;
    // Holds the odd entries on purpose: blanks around a key and its value, "size" with no equals
    // sign, "empty=" with no value, and an entry with no key. The text and its terminator must fit
    // in params, as strcpy takes no length.
    std::strcpy(script.params, " speed = 4.5;name=gate; open=true;size;empty=; =3");
    world.AddComponent(id, script);
    const std::string e = Number(id);
    struct Case {
        std::string call;
        std::string result;
        std::string type;
    };
    // "size" has no equals sign and so gives the caller's default 3, whereas "empty=" counts as
    // present and gives an empty string. Keys are case-sensitive: 'Speed' misses "speed" and falls
    // back to 'd'. With no default, a missing key gives nil.
    const Case cases[] = {
        {"'speed'", "4.5", "number"}, {"'name'", "gate", "string"},  {"'open'", "true", "boolean"},
        {"'size', 3", "3", "number"}, {"'empty'", "", "string"},     {"'missing'", "nil", "nil"},
        {"'Speed', 'd'", "d", "string"},
    };
    for (const Case& c : cases) {
        // Eval turns results into text, which would make the number 4.5 and the string "4.5" look
        // alike, so type(v) is returned beside the value.
        EXPECT_EQ(Eval("local v = kavo.getParam(" + e + ", " + c.call + ") return v, type(v)"),
                  Strings({c.result, c.type}))
            << c.call;
    }
    // An id that names no entity also yields the default instead of an error.
    EXPECT_EQ(Eval1("return kavo.getParam(-1, 'speed', 9)"), "9");
}

TEST_F(LuaWorldApiTest, MathsInSinglePrecisionAndTheClock) {
    // A zero vector has no direction; it comes back as zeros, where dividing by its length would
    // give NaN.
    EXPECT_EQ(Eval("return kavo.normalize(0, 0, 0)"), Strings({"0", "0", "0"}));
    // Unchanged apart from the single-precision rounding every argument gets.
    EXPECT_EQ(Eval("return kavo.normalize(0, 0.00005, 0)"), Strings({"0", "4.9999998736894e-05", "0"}));
    EXPECT_EQ(Eval("return kavo.normalize(0, -2, 0)"), Strings({"0", "-1", "0"}));
    // The points differ by 3, 4 and 0, so the distance is exactly 5 and the text can be compared
    // as it stands.
    EXPECT_EQ(Eval1("return kavo.distance(1, 2, 3, 4, 6, 3)"), "5");
    // The factor is not clamped to 1: 2 + (4 - 2) * 1.5 = 5 lies past the end value.
    EXPECT_EQ(Eval1("return kavo.lerp(2, 4, 1.5)"), "5");
    EXPECT_EQ(Eval1("local r = kavo.randomRange(2, 3) return r >= 2 and r <= 3"), "true");
    EXPECT_EQ(Eval1("return kavo.lerp(0, 1, 0.1) == 0.1"), "false");  // float, not double
    // Sets the clock in the module state by hand, as this test runs no systems. 2.5 is exact in
    // binary, so its text comes back unchanged.
    Module().clock = 2.5;
    EXPECT_EQ(Eval1("return kavo.getTime()"), "2.5");
}

TEST_F(LuaWorldApiTest, DataTableGettersFollowCellTypes) {
    core::DataTable& table = core::DataTableRegistry::Get().GetOrAddTable("lua_test_items");
    // One row, "sword", with a column for each cell type. No types are declared, so 1.5, 3, true
    // and sharp get theirs from how they are written.
    ASSERT_TRUE(table.ParseCsv("key,f,i,b,s\nsword,1.5,3,true,sharp\n"));
    struct Case {
        const char* call;
        const char* result;
    };
    // A getter converts only where nothing is lost: the float getter takes the integer cell 3, but
    // the integer getter refuses 1.5 and gives its default 4 instead of 1. Any other mismatch,
    // such as a float read as a string, also gives the default. Without one the result is 0 or
    // false, as for the absent row 'axe'. A default of 1 for a boolean comes back as true.
    const Case cases[] = {
        {"dataTableHas('lua_test_items')", "true"},
        {"dataTableHas('nope')", "false"},
        {"dataTableGetFloat('lua_test_items', 'sword', 'f')", "1.5"},
        {"dataTableGetFloat('lua_test_items', 'sword', 'i')", "3"},
        {"dataTableGetFloat('lua_test_items', 'sword', 'b', 9)", "9"},
        {"dataTableGetInt('lua_test_items', 'sword', 'i')", "3"},
        {"dataTableGetInt('lua_test_items', 'sword', 'f', 4)", "4"},
        {"dataTableGetInt('lua_test_items', 'axe', 'i')", "0"},
        {"dataTableGetBool('lua_test_items', 'sword', 'b')", "true"},
        {"dataTableGetBool('lua_test_items', 'sword', 's', 1)", "true"},
        {"dataTableGetBool('lua_test_items', 'sword', 's')", "false"},
        {"dataTableGetString('lua_test_items', 'sword', 's')", "sharp"},
        {"dataTableGetString('lua_test_items', 'sword', 'f', 'x')", "x"},
        {"experimentVariant('no_such_experiment', 'control')", "control"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval1(std::string("return kavo.") + c.call), c.result) << c.call;
    }
}

// Follows values both ways across the ScriptHost: numbers and menus going out to it, loaded
// values, errors and menu callbacks coming back.
TEST_F(LuaWorldApiTest, HostCallsAndMenus) {
    int score = 0;
    std::string defined;
    MenuSpec spec;
    double saved = 0;
    ScriptHost host;
    // This lambda and several below hold references to locals of this test, so the host must not
    // be called through them once the test has returned.
    host.hudScore = [&](int s) { score = s; };
    host.defineMenu = [&](const std::string& name, MenuSpec s) {
        defined = name;
        spec = std::move(s);
        return true;
    };
    // Knows a single menu, "main"; a false answer is what the script sees as the "no menu named"
    // error.
    host.showMenu = [](const std::string& name, bool) { return name == "main"; };
    host.saveNumber = [&](const std::string&, double v) {
        saved = v;
        return std::string();
    };
    // Has three outcomes: an error text, true for a stored value, false for a missing key. It
    // writes v for every key, so the default and nil results below show that v is ignored when the
    // answer is false.
    host.loadNumber = [&](const std::string& key, double& v, std::string& error) {
        v = saved;
        if (key == "damaged") {
            error = "the values file cannot be read (not a regular file)";
        }
        return key == "best";
    };
    SetScriptHost(host);

    // The script's double becomes an int by cutting toward zero (7.9 to 7, -2.5 to -2), NaN
    // becomes 0 and 1e300 stops at the largest int. A plain C++ cast is undefined for the last
    // two. The score is -2 when NaN arrives, so the 0 cannot be left over from an earlier call.
    for (const auto& [code, expected] : {std::pair{"7.9", 7}, {"-2.5", -2}, {"0/0", 0}, {"1e300", 2147483647}}) {
        Eval(std::string("kavo.hudScore(") + code + ")");
        EXPECT_EQ(score, expected) << code;
    }
    Eval("kavo.saveNumber('best', 12)");
    EXPECT_EQ(Eval("return kavo.loadNumber('best'), kavo.loadNumber('x', 'dflt'), kavo.loadNumber('x')"),
              Strings({"12", "dflt", "nil"}));
    // Values that cannot be read are the script's error, not its default.
    EXPECT_EQ(Eval1("kavo.loadNumber('damaged', 3)"),
              "error: kavo.loadNumber: the values file cannot be read (not a regular file)");
    EXPECT_EQ(Eval1("kavo.showMenu('other')"),
              "error: kavo.showMenu: no menu named 'other' (kavo.defineMenu first)");
    EXPECT_EQ(Eval1("kavo.pushMenu('other')"),
              "error: kavo.pushMenu: no menu named 'other' (kavo.defineMenu first)");
    EXPECT_EQ(Eval1("kavo.showMenu('main') return 1"), "1");

    EXPECT_EQ(Eval1("kavo.defineMenu('bad', { items = { {'a'}, {'b'}, 'c' } })"),
              "error: kavo.defineMenu: items[3] must be a table");
    // The host was never called: a bad third item refuses the whole definition, and the two good
    // rows before it are not handed over.
    EXPECT_EQ(defined, "");
    // Mixes the two ways to write a row, by position and by field name. `picked` is a global on
    // purpose: it lives in the fixture's script environment, where the callbacks add to it and a
    // later chunk reads it.
    ASSERT_EQ(Eval1(R"(
        picked = {}
        kavo.defineMenu('main', {
          title = 'Main', status = function() return 'ready' end, info = {'one', 2, {}},
          items = {
            {'Play', function() picked[#picked + 1] = 'play' end},
            {'ignored', label = 'Quit', action = function() picked[#picked + 1] = 'quit' end},
            {label = 'Volume', value = function() return 50 end,
             adjust = function(d) picked[#picked + 1] = 'adjust' .. d end},
          }})
        return 'ok')"),
              "ok");
    EXPECT_EQ(defined, "main");
    EXPECT_EQ(spec.title, "Main");
    // The script gave no backdrop, so this is the default.
    EXPECT_FLOAT_EQ(spec.backdrop, 0.6f);
    EXPECT_EQ(spec.status(), "ready");
    // Info lines become text: the number 2 turns into "2", and a table, which has no text, leaves
    // an empty line instead of failing the definition.
    EXPECT_EQ(spec.info, Strings({"one", "2", ""}));
    ASSERT_EQ(spec.items.size(), 3u);
    EXPECT_EQ(spec.items[0].label, "Play");
    // A named label wins over the positional one, so 'ignored' is not shown.
    EXPECT_EQ(spec.items[1].label, "Quit");
    // Callbacks the script left out are empty functions, so code that draws or steers a menu has
    // to test them before calling.
    EXPECT_FALSE(spec.items[1].value);
    EXPECT_FALSE(spec.items[1].adjust);
    EXPECT_EQ(spec.items[2].value(), "50");
    spec.items[0].action();
    spec.items[1].action();
    // The argument reaches the Lua function as the number -1, which its concatenation turns into
    // "adjust-1".
    spec.items[2].adjust(-1);
    EXPECT_EQ(Eval1("return table.concat(picked, ',')"), "play,quit,adjust-1");
    EXPECT_FALSE(spec.back);
    EXPECT_FALSE(spec.onMove);

    lua.Shutdown();  // the menu outlives the state: its callbacks go quiet
    spec.items[0].action();
    EXPECT_EQ(spec.status(), "");
    EXPECT_EQ(spec.items[2].value(), "");
    // Starts the engine again so that TearDown shuts down a running one. The fixture's environment
    // reference belonged to the old state, so MakeEnvironment would have to come before any
    // further Eval.
    ASSERT_TRUE(lua.Initialize());
}

TEST_F(LuaWorldApiTest, VolumesAndMusicOnAMixingEngine) {
    audio::AudioEngine audio;
    audio::AudioConfig config;
    config.noDevice = true;
    ASSERT_TRUE(audio.Init(config));
    lua.SetAudioEngine(&audio);
    // Volumes are held to 0..1, so 1.7 reads back as 1 and -3 as 0, while 0.25 is kept. An unknown
    // bus is an error, not a silent no-op.
    Eval("kavo.setVolume('master', 1.7) kavo.setVolume('music', -3) kavo.setVolume('sfx', 0.25)");
    EXPECT_EQ(Eval("return kavo.getVolume('master'), kavo.getVolume('music'), kavo.getVolume('sfx')"),
              Strings({"1", "0", "0.25"}));
    EXPECT_EQ(Eval1("kavo.setVolume('voice', 1)"),
              "error: kavo.setVolume: unknown bus 'voice' (master, music, sfx, dialogue)");
    EXPECT_EQ(Eval1("kavo.getVolume('voice')"),
              "error: kavo.getVolume: unknown bus 'voice' (master, music, sfx, dialogue)");

    // A missing clip: one warning, then cached as a failure.
    EXPECT_EQ(Eval("return kavo.playSound('no/such.wav'), kavo.playSound('no/such.wav')"),
              Strings({"false", "false"}));
    // Counts exact matches, since two failed plays must leave one line and a mere check for the
    // line could not tell one from two.
    int warnings = 0;
    for (const auto& line : log.Lines()) {
        warnings += line.message == "[Lua] playSound: cannot load 'no/such.wav'" ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);

    // Music: the same name keeps its one sound; another name replaces it.
    kavo::test::TempDir dir;
    // Declared after the folder, so it is destroyed first and the root never points at a deleted
    // folder.
    kavo::test::ScopedVfsRoot root(dir.Str());
    for (const char* name : {"a.wav", "b.wav"}) {
        kavo::test::WriteTestFile(dir.Path() / name, SilentWav());
    }
    EXPECT_EQ(Eval1("return kavo.playMusic('a.wav')"), "true");
    const std::uint32_t first = Module().musicSound;
    ASSERT_NE(first, 0u);
    // The baseline includes the sound of a.wav, which the counts below rely on.
    const std::size_t sounds = audio.GetSoundCount();
    // Asking for the same name with another volume also keeps the sound: its id and the total stay
    // as they were.
    EXPECT_EQ(Eval1("return kavo.playMusic('a.wav', 0.1)"), "true");
    EXPECT_EQ(Module().musicSound, first);
    EXPECT_EQ(audio.GetSoundCount(), sounds);
    EXPECT_EQ(Eval1("return kavo.playMusic('b.wav')"), "true");
    // The old sound is released and not merely stopped; otherwise each change of music would leave
    // one more behind.
    EXPECT_FALSE(audio.HasSound(first));
    EXPECT_TRUE(audio.HasSound(Module().musicSound));
    Eval("kavo.stopMusic()");
    EXPECT_EQ(Module().musicSound, 0u);
    // b.wav took the place of a.wav, so the count was back at the baseline, and stopping takes
    // away that one sound.
    EXPECT_EQ(audio.GetSoundCount(), sounds - 1);

    // Detached before the audio engine shuts down, as Lua was given a plain pointer to this local.
    // With no engine attached, getVolume answers 1.
    lua.SetAudioEngine(nullptr);
    EXPECT_EQ(Eval1("return kavo.getVolume('master')"), "1");
    audio.Shutdown();
}

// Each limit on what scripts make or keep is an error the script sees, with
// the limit in its text; up to the limit everything works.
TEST_F(LuaWorldApiTest, ScriptsGetAnErrorAtEachLimit) {
    // These two flags let the host claim to be full without creating 192 menus or a megabyte of
    // saved numbers.
    bool menuRoom = true;
    bool fileRoom = true;
    std::vector<double> saved;
    ScriptHost host;
    host.defineMenu = [&](const std::string&, MenuSpec) { return menuRoom; };
    host.saveNumber = [&](const std::string&, double value) {
        saved.push_back(value);
        return fileRoom ? std::string() : std::string("the saved numbers would pass 1048576 bytes");
    };
    SetScriptHost(host);
    audio::AudioEngine audio;
    audio::AudioConfig config;
    config.noDevice = true;
    ASSERT_TRUE(audio.Init(config));
    lua.SetAudioEngine(&audio);

    // Every item is the same row table: one allocation per item would put a
    // 100,000-item list near the script's one-second time limit on a busy
    // machine, and the cap must be what refuses it.
    const auto rows = [](int n) {
        return "local row, t = {'row'}, {} for i = 1, " + std::to_string(n) + " do t[i] = row end ";
    };
    struct Case {
        std::string code;
        std::string result;
    };
    // Pairs such as 64 and 65 items pin the limit on both sides. NaN and infinity are refused as
    // not finite, while 1e308, close to the largest double, is still saved.
    const Case cases[] = {
        {rows(64) + "kavo.defineMenu('m', {items = t}) return 'ok'", "ok"},
        {rows(65) + "kavo.defineMenu('m', {items = t})", "error: kavo.defineMenu: too many items (max 64)"},
        {rows(100000) + "kavo.defineMenu('m', {items = t})",
         "error: kavo.defineMenu: too many items (max 64)"},
        {rows(17) + "kavo.defineMenu('m', {info = t})",
         "error: kavo.defineMenu: too many info lines (max 16)"},
        {"kavo.defineMenu('m', {sounds = {move = string.rep('x', 1025)}})",
         "error: kavo.defineMenu: sound name longer than 1024 bytes"},
        {"kavo.saveNumber('k', 0/0)", "error: kavo.saveNumber: 'k' not saved: the value is not a finite number"},
        {"kavo.saveNumber('k', -1/0)", "error: kavo.saveNumber: 'k' not saved: the value is not a finite number"},
        {"kavo.saveNumber('k', 1e308) return 'ok'", "ok"},
        {"kavo.playSound(string.rep('x', 1025))", "error: kavo.playSound: sound name longer than 1024 bytes"},
        {"kavo.playMusic(string.rep('x', 1025))", "error: kavo.playMusic: sound name longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval1(c.code), c.result) << c.code.substr(0, 80);
    }
    EXPECT_EQ(saved, std::vector<double>{1e308}) << "refused values never reach the file";

    // The host reports that there is no room by answering false, and the API turns that into the
    // error naming the limit.
    menuRoom = false;
    EXPECT_EQ(Eval1("kavo.defineMenu('m193', {})"), "error: kavo.defineMenu: too many menus (max 192)");
    fileRoom = false;
    // The host supplies the reason, and a key of 2,000,000 bytes is shown by its first 64, so the
    // message stays short.
    EXPECT_EQ(Eval1("kavo.saveNumber(string.rep('k', 2000000), 1)"),
              "error: kavo.saveNumber: '" + std::string(64, 'k') +
                  "' not saved: the saved numbers would pass 1048576 bytes");

    // The sound cache: a new name once it holds 1024 is refused; known names play on.
    for (int i = static_cast<int>(Module().soundCache.size()); i < 1024; ++i) {
        Module().soundCache["missing" + std::to_string(i)] = 0;
    }
    EXPECT_EQ(Eval1("return kavo.playSound('missing7')"), "false");
    EXPECT_EQ(Eval1("kavo.playSound('one more')"), "error: kavo.playSound: too many different sound names (max 1024)");
    // playSound and playSound3D share the one cache, so both are refused when it is full.
    EXPECT_EQ(Eval1("kavo.playSound3D('one more', 0, 0, 0)"),
              "error: kavo.playSound3D: too many different sound names (max 1024)");
    EXPECT_EQ(Module().soundCache.size(), 1024u);

    // Entities: none past a million in the world.
    while (world.GetAliveCount() < kMaxScriptWorldEntities - 1) {
        (void)world.CreateEntity();
    }
    // The loop stopped one short of the limit, so this call takes the last place and the next two
    // are refused. The final count shows that neither refused call left an entity behind.
    EXPECT_NE(Eval1("return kavo.createEntity()"), "nil");
    EXPECT_EQ(Eval1("return kavo.createEntity()"), "error: kavo.createEntity: too many entities (max 1000000 in the world)");
    EXPECT_EQ(Eval1("return kavo.spawn('p', 0, 0, 0)"), "error: kavo.spawn: too many entities (max 1000000 in the world)");
    EXPECT_EQ(world.GetAliveCount(), kMaxScriptWorldEntities);

    lua.SetAudioEngine(nullptr);
    audio.Shutdown();
}

// A menu's rows' values and status line run on every frame it is drawn:
// each may run 100,000 instructions, and within one frame all of them
// together 2,000,000; past that they show nothing until the next frame.
TEST_F(LuaWorldApiTest, MenuTextCallbacksShareOneAllowancePerFrame) {
    // The menu's callbacks write into and read from this local through the installed host, so it
    // has to stay alive while they are in use.
    MenuSpec spec;
    CaptureMenusInto(spec);
    ASSERT_EQ(Eval1("kavo.defineMenu('m', {status = function() kavo.log('status') while true do end end,"
                    " items = {{label = 'a', value = function() return 'fine' end}}}) return 'ok'"),
              "ok");
    // Before any frame is set, each call has its own budget.
    EXPECT_EQ(spec.status(), "");
    EXPECT_EQ(spec.items[0].value(), "fine");
    // Reads and drops the "status" line logged by the call above, so that only the lines of frame
    // 1 are counted later.
    LuaLines();
    SetScriptMenuFrame(1);
    // 2,000,000 instructions shared out at 100,000 a call allow 20 runs. The last 10 of these 30
    // calls give an empty text without starting the callback.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(spec.status(), "");
    }
    // This callback is cheap and worked before; it is empty now only because the status line used
    // up the allowance they share.
    EXPECT_EQ(spec.items[0].value(), "") << "the frame's allowance is spent";
    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        twenty += (i == 0 ? "" : " ") + std::string("status");
    }
    // The callback logs before it loops, so there is one line for each run that started: 20, not
    // 30.
    EXPECT_EQ(LuaLines(), twenty);
    SetScriptMenuFrame(2);
    EXPECT_EQ(spec.items[0].value(), "fine");
}

// kavo.exec runs the look, quality and cinematic commands a content script
// needs; every other console command is refused before it runs.
TEST_F(LuaWorldApiTest, ExecRunsOnlyTheCommandsScriptsMayRun) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    std::vector<std::string> ran;
    // The refused commands are registered too, so their errors come from the list of permitted
    // commands and not from the console failing to find them.
    const char* names[] = {"r.bloom",  "seq.play",  "r.worldstream", "dlc.mount",   "r.vsm.testcaster.loadtex",
                           "crash.drain", "save",   "load",          "quit",        "exec",
                           "set",      "create_entity", "r.reflection.probe.dumpface", "help"};
    for (const char* name : names) {
        // Records each run and answers with a recognizable text. `ran` is held by reference, so
        // these commands must not run after the test ends; `name` is a copied pointer to a string
        // literal, which stays valid.
        console.RegisterCommand(name, "test stand-in", [&ran, name](const core::ConsoleArgs& args) {
            ran.push_back(std::string(name) + (args.empty() ? "" : " " + args.front()));
            return std::string("did ") + name;
        });
    }
    struct Case {
        const char* line;
        const char* result;
    };
    // The command is the first word after any leading blanks, and it must match in full:
    // 'r.bloomx' is refused although it begins with 'r.bloom'. An empty line is no error and gives
    // an empty result.
    const Case cases[] = {
        {"r.bloom 0", "did r.bloom"},
        {" \t seq.play", "did seq.play"},
        {"", ""},
        {"r.worldstream /any/dir", "error: kavo.exec: 'r.worldstream' is not a command scripts may run"},
        {"dlc.mount x /etc", "error: kavo.exec: 'dlc.mount' is not a command scripts may run"},
        {"r.vsm.testcaster.loadtex /etc/passwd",
         "error: kavo.exec: 'r.vsm.testcaster.loadtex' is not a command scripts may run"},
        {"crash.drain http://127.0.0.1:1", "error: kavo.exec: 'crash.drain' is not a command scripts may run"},
        {"save slot", "error: kavo.exec: 'save' is not a command scripts may run"},
        {"\tload slot", "error: kavo.exec: 'load' is not a command scripts may run"},
        {"quit", "error: kavo.exec: 'quit' is not a command scripts may run"},
        {"exec a.lua", "error: kavo.exec: 'exec' is not a command scripts may run"},
        {"set r.x 1", "error: kavo.exec: 'set' is not a command scripts may run"},
        {"create_entity", "error: kavo.exec: 'create_entity' is not a command scripts may run"},
        {"r.reflection.probe.dumpface 0", "error: kavo.exec: 'r.reflection.probe.dumpface' is not a command scripts may run"},
        {"help", "error: kavo.exec: 'help' is not a command scripts may run"},
        {"r.bloomx 1", "error: kavo.exec: 'r.bloomx' is not a command scripts may run"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval1(std::string("return kavo.exec('") + c.line + "')"), c.result) << c.line;
    }
    // Two entries prove that the refused commands were stopped before their functions ran, not
    // just that an error followed.
    EXPECT_EQ(ran, (std::vector<std::string>{"r.bloom 0", "seq.play"}));
}

// Texts a script hands the HUD or the console are capped in bytes: at the
// cap they pass whole, one byte past it (or megabytes past it) the script
// gets the error and nothing reaches the host or the console.
TEST_F(LuaWorldApiTest, HudTextsAndExecLinesAreRefusedPastTheirCaps) {
    std::vector<std::string> got;
    ScriptHost host;
    // Each lambda stores its text behind a tag and a colon, so the length that arrived can be
    // measured whatever the call was.
    host.hudText = [&](int which, const std::string& text) { got.push_back(std::to_string(which) + ":" + text); };
    host.hudScoreLabel = [&](const std::string& label) { got.push_back("label:" + label); };
    host.hudBanner = [&](const std::string& text, float) { got.push_back("banner:" + text); };
    SetScriptHost(host);
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("r.bloom", "test stand-in", [&](const core::ConsoleArgs& args) {
        got.push_back("exec:" + (args.empty() ? std::string() : args.back()));
        return std::string("ok");
    });
    struct Case {
        const char* call;  // called with a string of `bytes` bytes
        std::size_t bytes;
        std::string error;  // "" when the call goes through
    };
    // For exec, 'r.bloom ' is 8 bytes and s:sub(9) drops the first 8 of s, so the line is exactly
    // `bytes` long: 8 + 1016 = 1024. The sizes of 16 << 20 bytes check that a text far past the
    // cap gets the same plain error.
    const Case cases[] = {
        {"kavo.hudText(s)", 1024, ""},
        {"kavo.hudText(s)", 1025, "kavo.hudText: text longer than 1024 bytes"},
        {"kavo.hudText(s)", 16 << 20, "kavo.hudText: text longer than 1024 bytes"},
        {"kavo.hudStatus(s)", 1024, ""},
        {"kavo.hudStatus(s)", 1025, "kavo.hudStatus: text longer than 1024 bytes"},
        {"kavo.hudBanner(s, 1)", 1024, ""},
        {"kavo.hudBanner(s, 1)", 1025, "kavo.hudBanner: text longer than 1024 bytes"},
        {"kavo.hudScoreLabel(s)", 64, ""},
        {"kavo.hudScoreLabel(s)", 65, "kavo.hudScoreLabel: label longer than 64 bytes"},
        {"kavo.exec('r.bloom ' .. s:sub(9))", 1024, ""},
        {"kavo.exec('r.bloom ' .. s:sub(9))", 1025, "kavo.exec: line longer than 1024 bytes"},
        {"kavo.exec('r.bloom ' .. s:sub(9))", 16 << 20, "kavo.exec: line longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the checks below see what this call alone sent.
        got.clear();
        const std::string code = "local s = string.rep('x', " + std::to_string(c.bytes) + ") " + c.call + " return 'ok'";
        EXPECT_EQ(Eval1(code), c.error.empty() ? "ok" : "error: " + c.error) << c.call << " " << c.bytes;
        if (c.error.empty()) {
            // An ASSERT, because front() on an empty vector is undefined.
            ASSERT_EQ(got.size(), 1u) << c.call;
            // The whole text arrives (exec's word is the line less "r.bloom ").
            const std::size_t arrived = got.front().size() - got.front().find(':') - 1;
            // With 1024 bytes sent, exec's argument has 1016 and the other calls deliver all 1024.
            EXPECT_EQ(arrived, std::string(c.call).starts_with("kavo.exec") ? c.bytes - 8 : c.bytes) << c.call;
        } else {
            EXPECT_TRUE(got.empty()) << c.call << " " << c.bytes;
        }
    }
}

// A save the host could not land is the script's error with the host's
// reason; the key is shown with its odd bytes escaped, never raw.
TEST_F(LuaWorldApiTest, SavesThatDidNotLandAreTheScriptsErrorWithTheReason) {
    std::string reason;
    ScriptHost host;
    // An empty reason means the save landed. It is captured by reference, so assigning `reason`
    // below changes what the host answers next.
    host.saveNumber = [&](const std::string&, double) { return reason; };
    SetScriptHost(host);
    EXPECT_EQ(Eval1("kavo.saveNumber('k', 1) return 'ok'"), "ok");
    reason = "lock busy (another process held it for 200 ms)";
    EXPECT_EQ(Eval1("kavo.saveNumber('k', 1) return 'ok'"),
              "error: kavo.saveNumber: 'k' not saved: lock busy (another process held it for 200 ms)");
    reason = "the key is not UTF-8 text";
    // Lua receives a, newline, b, a zero byte, c, byte 255 and a backslash. The backslash is
    // escaped as well, so a literal "\x0a" in a key cannot be mistaken for an escaped newline. The
    // zero byte does not end the key early.
    EXPECT_EQ(Eval1("kavo.saveNumber('a\\nb\\0c\\255\\\\', 1)"),
              "error: kavo.saveNumber: 'a\\x0ab\\x00c\\xff\\x5c' not saved: the key is not UTF-8 text");
}

// Adds a physics world to the fixture, with its systems registered in the entity world, so that
// transform and velocity calls act on simulated bodies.
class LuaPhysicsApiTest : public LuaFixture {
protected:
    void SetUp() override {
        // The base goes first: it starts the Lua engine that is then given the physics world.
        LuaFixture::SetUp();
        ASSERT_TRUE(physics.Init(physics::PhysicsSettings{}));
        physics::physics_system::Register(world, physics);
        lua.SetPhysicsWorld(&physics);
    }
    void TearDown() override {
        // Lua stops while the physics world it points to is still running; the reverse order would
        // leave it with a world already shut down.
        LuaFixture::TearDown();
        physics.Shutdown();
    }
    // Only describes the body through components. Tests run the systems once after spawning,
    // before they read a body id or cast a ray.
    EntityID SpawnBody(std::uint8_t motion, const core::ShapeDesc& shape, const glm::vec3& position) {
        const EntityID id = kavo::test::AddEntityAt(world, position);
        core::RigidBody body;
        body.motionType = motion;
        body.shape = shape;
        world.AddComponent(id, body);
        world.AddComponent(id, core::PhysicsBodyTag{});
        return id;
    }
    // Gives the physics id, which differs in kind from the entity id that Number writes. The
    // entity must have a RigidBody, as the pointer is used unchecked.
    physics::BodyID BodyOf(EntityID id) {
        return static_cast<physics::BodyID>(world.GetComponent<core::RigidBody>(id)->bodyId);
    }
    std::string Number(EntityID id) { return fmt::format("{:.0f}", EntityToNumber(id)); }

    physics::PhysicsWorld physics;
};

TEST_F(LuaPhysicsApiTest, RaycastHitsTheClosestBodyAndRefusesBadRays) {
    // The box takes half extents: 0.5 above a centre at -0.5 puts the floor's top at y = 0.
    SpawnBody(0, core::ShapeDesc::Box(10, 0.5f, 10), {0, -0.5f, 0});
    world.RunSystems(1.0 / 60.0);
    // The direction has length 2, yet the distance from y = 5 is 5, so it is measured in world
    // units and not in multiples of the direction. The hit height and distance are computed in
    // floating point and get a tolerance.
    EXPECT_EQ(Eval("local h, x, y, z, d = kavo.raycast(0, 5, 0, 0, -2, 0) "
                   "return h, x, math.abs(y) < 1e-4, z, math.abs(d - 5) < 1e-4"),
              Strings({"true", "0", "true", "0", "true"}));
    // Covers a zero direction, distances that are zero, negative, infinite or NaN, and an origin
    // or direction that is not finite. The last ray is valid but reaches 2 units where the floor
    // is 5 away. All give the same plain miss with zeros.
    for (const char* ray : {"0, 5, 0, 0, 0, 0", "0, 5, 0, 0, -1, 0, 0", "0, 5, 0, 0, -1, 0, -1",
                            "0, 5, 0, 0, -1, 0, 1/0", "0, 5, 0, 0, -1, 0, 0/0", "0/0, 5, 0, 0, -1, 0",
                            "0, 5, 0, 1/0, -1, 0", "0, 5, 0, 0, -1, 0, 2"}) {
        EXPECT_EQ(Eval(std::string("return kavo.raycast(") + ray + ")"), Strings({"false", "0", "0", "0", "0"}))
            << ray;
    }
}

// The two bodies differ in motion type: a script's transform write moves the ball's body at once,
// but not the lift's.
TEST_F(LuaPhysicsApiTest, TransformWritesMoveBodiesByMotionType) {
    const EntityID ball = SpawnBody(2, core::ShapeDesc::Sphere(0.5f), {0, 10, 0});
    const EntityID lift = SpawnBody(1, core::ShapeDesc::Box(1, 1, 1), {5, 0, 0});
    world.RunSystems(1.0 / 60.0);
    physics::BodyInterface& bodies = *physics.GetBodyInterface();
    const std::string b = Number(ball);
    EXPECT_EQ(Eval1("return kavo.getBody(" + b + ")"), std::to_string(BodyOf(ball)));
    EXPECT_EQ(Eval1("return kavo.getBody(-1)"), "nil");

    bodies.SetLinearVelocity(BodyOf(ball), {1, 2, 3});
    Eval("kavo.setRotation(" + b + ", 0, 0, 0, 2)");
    // Turning a body keeps its speed, while placing it elsewhere, as below, resets the velocity to
    // zero. The position is already in the physics world with no step in between.
    EXPECT_EQ(bodies.GetLinearVelocity(BodyOf(ball)), glm::vec3(1, 2, 3));
    Eval("kavo.setPosition(" + b + ", 3, 4, 5)");
    EXPECT_EQ(bodies.GetLinearVelocity(BodyOf(ball)), glm::vec3(0));
    EXPECT_EQ(bodies.GetPosition(BodyOf(ball)), glm::vec3(3, 4, 5));

    const glm::vec3 liftBefore = bodies.GetPosition(BodyOf(lift));
    Eval("kavo.setPosition(" + Number(lift) + ", 9, 9, 9) kavo.setRotation(" + Number(lift) + ", 0, 1, 0, 0)");
    // No systems have run since the writes, so this shows that the calls themselves leave the
    // lift's body where it was.
    EXPECT_EQ(bodies.GetPosition(BodyOf(lift)), liftBefore);

    // The velocity and force calls take the body id that kavo.getBody returns, not the entity id.
    const std::string id = std::to_string(BodyOf(ball));
    Eval("kavo.setVelocity(" + id + ", 0, 7, 0)");
    EXPECT_EQ(Eval("return kavo.getVelocity(" + id + ")"), Strings({"0", "7", "0"}));
    // Unknown, negative and non-finite ids and values are no-ops.
    EXPECT_EQ(Eval("kavo.addForce(99999, 1, 1, 1) kavo.addImpulse(-5, 1, 1, 1) kavo.setVelocity(2^40, 1, 1, 1) "
                   "kavo.setVelocity(" + id + ", 0/0, 1, 1) return kavo.getVelocity(99999)"),
              Strings({"0", "0", "0"}));
    // One NaN component refuses the whole write: y is still 7, not 1.
    EXPECT_EQ(Eval("return kavo.getVelocity(" + id + ")"), Strings({"0", "7", "0"}));
}

}  // namespace
}  // namespace kavo::scripting::test

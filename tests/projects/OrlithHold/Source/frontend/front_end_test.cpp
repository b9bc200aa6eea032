// The front end on a module without a renderer: the menus live in a screen
// manager of the test's own, input comes through the engine's input system,
// and joins go over real UDP on loopback to a server made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/input/input_system.h"
#include "engine/net/network_config.h"
#include "engine/net/network_manager.h"
#include "engine/net/security/server_identity.h"
#include "engine/net/transport/udp_transport.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/widgets/label.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/session/manager_session_network.h"
#include "projects/OrlithHold/Source/session/server_session.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/projects/OrlithHold/Source/session/session_fixture.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

using kavo::core::InputSystem;
using kavo::core::KeyCode;
using kavo::screens::MenuScreen;

// Used for fixed steps and rendered frames alike, so the loops below count time in steps: 60 are
// one second.
constexpr double kStep = 1.0 / 60.0;
// Hex digits throughout but one short of the 64 a key needs, so its length alone makes it invalid.
const std::string kKey63(63, 'a');

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a search in it finds nothing and the expectation fails.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A game server in the test process: an engine network manager serving on a
// free loopback port, with the game's server session when `welcomes`.
class LoopbackGameServer {
public:
    // Without `welcomes` the server still runs on the network level but has no game session, so a
    // client that reaches it never gets into a match.
    explicit LoopbackGameServer(bool welcomes) {
        auto transport = std::make_unique<kavo::net::UdpTransport>();
        // A new identity for each server, so a key generated elsewhere does not match it.
        transport->SetServerIdentity(kavo::net::ServerIdentity::Generate());
        // The manager takes ownership of the transport in the next call; this pointer stays usable
        // for as long as the manager keeps it.
        kavo::net::UdpTransport* raw = transport.get();
        manager.Initialize(kavo::net::NetworkConfig{}, std::move(transport));
        // Port 0 lets the system pick a free port, which is why the real number is read from the
        // transport only after the start.
        EXPECT_TRUE(manager.StartServer(0));
        port = raw->GetLocalPort();
        if (welcomes) {
            network = std::make_unique<ManagerSessionNetwork>(manager);
            session.Init(*network, game.match, bots);
        }
    }
    // The session lets go of the network before the manager under it shuts down. Detach also runs
    // for a server that never welcomed and so never called Init.
    ~LoopbackGameServer() {
        session.Detach();
        manager.Shutdown();
    }
    // Messages are taken in first, so the session steps with what has arrived. A server that does
    // not welcome has no `network` and runs the manager alone.
    void Step() {
        manager.Update(kStep);
        if (network) {
            (void)session.Step(static_cast<float>(kStep));
        }
    }
    [[nodiscard]] std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

    // The order of the members matters: the session is destroyed first, then its network, then the
    // bots and the match it was given, and the manager last.
    kavo::net::NetworkManager manager;
    test::EightUnitMatch game;
    Bots bots;
    std::unique_ptr<ManagerSessionNetwork> network;
    ServerSession session;
    std::uint16_t port = 0;
};

// Holds a module and what it runs on. SetUp does not start the module; a test calls Start()
// itself, so that it can pass its own command line. The input system and the command line are
// process-wide, so TearDown resets them.
class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(physics.Init({}));
        screens.RegisterScreen(std::make_unique<kavo::screens::HUDScreen>());
        screens.PushScreen(5);
        InputSystem::Get().BeginFrame();
    }
    void TearDown() override {
        // Also runs for a test that never called Start() or has already shut the module down.
        module.Shutdown();
        ReleaseKeys();
        kavo::core::CommandLine::Get().Parse(0, nullptr);
    }
    // An offline module with the front end on, at the title.
    void Start(std::vector<const char*> args = {}) {
        // The first argument is the program's name, so the test's options begin at the second
        // place.
        args.insert(args.begin(), "KavoEngine");
        // Must come before Initialize, so that options such as --matchtime are there when the
        // module starts.
        kavo::core::CommandLine::Get().Parse(static_cast<int>(args.size()), args.data());
        kavo::app::GameContext context;
        context.world = &world;
        context.physics = &physics;
        context.screens = &screens;
        context.savedDir = saved.Str();
        // Counts the requests in place of ending the process, so a test can check that there was
        // exactly one and with which code.
        context.requestQuit = [this](int exitCode) {
            ++quits;
            lastExitCode = exitCode;
        };
        ASSERT_TRUE(module.Initialize(context));
        module.StartFrontEnd();
    }
    // Finds a menu by its id even when it is not on top, so rows can be run without opening it.
    // Null when the id is unknown or belongs to a screen of another type, such as the HUD (5).
    MenuScreen* Menu(std::uint8_t id) const { return dynamic_cast<MenuScreen*>(screens.FindScreen(id)); }
    MenuScreen* TopMenu() const { return dynamic_cast<MenuScreen*>(screens.GetTopScreen()); }
    // 255 means that the stack is empty, so a comparison fails with a number instead of reading
    // through a null pointer.
    std::uint8_t TopId() const { return screens.GetTopScreen() != nullptr ? screens.GetTopScreen()->GetId() : 255; }
    static std::vector<std::string> Labels(const MenuScreen* menu) {
        std::vector<std::string> labels;
        for (const auto& item : menu->GetItems()) {
            labels.push_back(item.label);
        }
        return labels;
    }
    // The reference points into the menu's own list and is good only until the rows are rebuilt.
    static const kavo::screens::MenuItem& Row(const MenuScreen* menu, const std::string& label) {
        for (const auto& item : menu->GetItems()) {
            if (item.label == label) {
                return item;
            }
        }
        ADD_FAILURE() << "no row " << label;
        // Lets a missing label still return a valid reference. Its callbacks are empty, so
        // Activate() then does nothing beyond the failure already recorded.
        static const kavo::screens::MenuItem none;
        return none;
    }
    // Runs a row as the menu does: an option row adjusts, an action row acts.
    static void Activate(const MenuScreen* menu, const std::string& label, int direction = 1) {
        // A copy, not a reference: the callback may rebuild the menu it came from, which would
        // destroy the function while it runs.
        const kavo::screens::MenuItem row = Row(menu, label);
        if (row.adjust) {
            row.adjust(direction);
        } else if (row.action) {
            row.action();
        }
    }
    // Every text the menu draws (title, status, rows, values, info, footer).
    static std::vector<std::string> Drawn(MenuScreen* menu) {
        kavo::ui::DrawList list;
        menu->Draw(list);
        std::vector<std::string> texts;
        for (const auto& command : list.commands) {
            // The payload is a variant; commands that hold something other than text are passed
            // over.
            if (const auto* text = std::get_if<kavo::core::TextData>(&command.payload)) {
                texts.push_back(text->text);
            }
        }
        return texts;
    }
    // Compares whole strings, so a text that merely contains the wanted words does not count.
    static bool Contains(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // One rendered frame 1/60 s after the previous one.
    void Frame() {
        clock += kStep;
        module.RunFrame(clock);
        // Input set before Frame() is new for that frame; after this call a key still down counts
        // as held and no longer as pressed.
        InputSystem::Get().BeginFrame();
    }
    static void Key(KeyCode key, bool down) { InputSystem::Get().SetKeyDown(key, down); }
    // Covers the three keys the tests press. The BeginFrame after the releases keeps them from
    // showing up as changes in the next test's first frame.
    static void ReleaseKeys() {
        for (KeyCode key : {KeyCode::Escape, KeyCode::Enter, KeyCode::Tab}) {
            Key(key, false);
        }
        InputSystem::Get().BeginFrame();
    }
    // Fixed steps of the module and the server until the module leaves Joining.
    void StepJoin(LoopbackGameServer& server, int maxSteps) {
        // Ends as soon as the state changes, so maxSteps is an upper limit: 600 allows ten seconds
        // of game time. Running out of steps is no failure here; the caller checks the state.
        for (int i = 0; i < maxSteps && module.GetState() == FrontEndState::Joining; ++i) {
            // The server goes first, so what it sends in a step can reach the client in the same
            // step.
            server.Step();
            module.FixedUpdate(kStep);
        }
    }
    // SetUp registers the HUD under id 5, so the cast has a screen to find in each test that gets
    // past SetUp.
    kavo::screens::HUDScreen& Hud() { return *dynamic_cast<kavo::screens::HUDScreen*>(screens.FindScreen(5)); }

    // Declared first, so it records from before the module exists until after the module is
    // destroyed.
    kavo::test::LogCapture log;
    kavo::test::TempDir saved;
    kavo::test::ScopedVfsRoot sourceRoot{orlith::test::SourceRoot()};
    kavo::core::World world;
    kavo::physics::PhysicsWorld physics;
    kavo::screens::ScreenManager screens;
    OrlithHold module;
    int quits = 0;
    // Starts at -1 so that it differs from the 0 a normal quit passes.
    int lastExitCode = -1;  // of the last quit request
    double clock = 100.0;
};

TEST_F(FrontEndTest, TheTitleShowsItsRowsOverAMatchOfBots) {
    Start();
    EXPECT_EQ(module.GetState(), FrontEndState::Title);
    // -1 means the player has no seat: the match behind the title is played without them.
    EXPECT_EQ(module.GetLocalSeat(), -1);
    EXPECT_TRUE(module.GetMatch().units[0].isBot);
    ASSERT_EQ(TopId(), 1);
    // The shipped online.json names no server: no "Play Online".
    EXPECT_EQ(Labels(TopMenu()),
              (std::vector<std::string>{"Play vs Bots", "Join Game", "How to Play", "Settings", "Credits", "Quit"}));
    const std::vector<std::string> drawn = Drawn(TopMenu());
    EXPECT_TRUE(Contains(drawn, "ORLITH HOLD"));
    EXPECT_TRUE(Contains(drawn, "Team orlith capture for 2 to 8 players"));
    EXPECT_TRUE(Contains(drawn, "Up/Down select  *  Enter / A / click"));
    EXPECT_TRUE(log.Has("Orlith Hold: title screen"));
    // The game's menus replace the engine's screens 6 and 10.
    for (std::uint8_t id : {1, 2, 3, 4, 6, 10, 13, 14}) {
        // The id is printed as an int, since a std::uint8_t would come out as a character.
        EXPECT_NE(Menu(id), nullptr) << int(id);
    }
    // The row has to go through requestQuit, once and with code 0.
    Activate(TopMenu(), "Quit");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(lastExitCode, 0);
}

// A packaged game's layout: Data/ at the root, with its own server list.
TEST_F(FrontEndTest, TheServerListDecidesThePlayOnlineRow) {
    // A well-formed key. The first case uses it whole and gets the row; the second cuts two
    // characters off, and the 62 left cost the row and give the warning. The third has a number as
    // its address, which drops the row without a warning about the key.
    const std::string key64(64, 'c');
    const struct {
        std::string official;
        bool row;
        bool warned;
    } cases[] = {
        {R"({"name": "EU", "address": "127.0.0.1:1", "key": ")" + key64 + R"("})", true, false},
        {R"({"address": "127.0.0.1:1", "key": ")" + key64.substr(2) + R"("})", false, true},
        {R"({"address": 27015})", false, false},
    };
    const std::filesystem::path arena =
        std::filesystem::path(orlith::test::SourceRoot()) / "projects/OrlithHold/Data/arena.json";
    for (const auto& c : cases) {
        kavo::test::TempDir root;
        std::filesystem::create_directories(root.Path() / "Data");
        // The game's real arena is copied in because the root set below takes the place of the
        // source tree, where the module would otherwise find it.
        std::filesystem::copy_file(arena, root.Path() / "Data" / "arena.json");
        kavo::test::WriteTestFile(root.Path() / "Data" / "online.json",
                                  "// the official server\n{\"official\": " + c.official + "}");
        // Lasts for one pass of the loop, then gives way to the fixture's root.
        const kavo::test::ScopedVfsRoot dataRoot{root.Str()};
        // A capture for each case, so a warning from an earlier one cannot satisfy this one.
        kavo::test::LogCapture warnings;
        OrlithHold game;
        // Separate from the fixture's screens, so each case builds its title from its own server
        // list.
        kavo::screens::ScreenManager menus;
        kavo::app::GameContext context;
        context.world = &world;
        context.physics = &physics;
        context.screens = &menus;
        ASSERT_TRUE(game.Initialize(context));
        game.StartFrontEnd();
        const auto* title = dynamic_cast<MenuScreen*>(menus.FindScreen(1));
        ASSERT_NE(title, nullptr);
        // Looking at the first row is enough: the entry goes on top when there is one, and
        // otherwise "Play vs Bots" is first.
        EXPECT_EQ(Labels(title)[0] == "Play Online", c.row) << c.official;
        EXPECT_EQ(warnings.Has("Orlith Hold: Data/online.json: 'key' is not 64 hex characters - Play Online disabled"),
                  c.warned)
            << c.official;
        // Has to be explicit: `menus` is declared after `game` and so is destroyed before it,
        // while the module still holds a pointer to it.
        game.Shutdown();
    }
}

TEST_F(FrontEndTest, OptionRowsWrapOrStopAtTheirEnds) {
    Start();
    // The cases build on each other, each starting from the value the last one left. Difficulty
    // goes down to "Easy", one further left wraps to "Hard", and one right wraps back to "Easy".
    // Number rows stop instead: Field of View reaches 100 however many steps are asked, and one
    // step left then gives 95.
    const struct {
        std::uint8_t menu;
        const char* row;
        int direction;
        int times;
        const char* shown;
    } cases[] = {
        {13, "Difficulty", -1, 1, "Easy"},  {13, "Difficulty", -1, 1, "Hard"},   // wraps left
        {13, "Difficulty", 1, 1, "Easy"},   {13, "Match Length", 1, 12, "15 min"},  // stops at 15
        {13, "Match Length", -1, 20, "2 min"},
        {4, "Master Volume", 1, 1, "90%"},  {4, "Master Volume", 1, 3, "100%"},
        {4, "Music", -1, 9, "0%"},          {4, "Effects", -1, 1, "90%"},
        {4, "Mouse Sensitivity", -1, 1, "0.75x"}, {4, "Mouse Sensitivity", 1, 20, "3.00x"},
        {4, "Invert Look", -1, 1, "On"},    {4, "Invert Look", 1, 1, "Off"},
        {4, "Field of View", 1, 20, "100"}, {4, "Field of View", -1, 1, "95"},
        {4, "Display", 1, 1, "Windowed"},
    };
    for (const auto& c : cases) {
        const MenuScreen* menu = Menu(c.menu);
        for (int i = 0; i < c.times; ++i) {
            Activate(menu, c.row, c.direction);
        }
        // Read after the last step, so the shown text must follow the setting at once.
        EXPECT_EQ(Row(menu, c.row).value(), c.shown) << c.row;
    }
    // Leaving the settings saves them; Start saves too, then plays with them.
    Activate(Menu(4), "Back");
    // 95 is the last value the table left for this row.
    EXPECT_NE(ReadText(saved.Path() / "OrlithHold" / "profile.json").find("\"fieldOfView\": 95.0"), std::string::npos);
    Activate(Menu(13), "Start");
    // Shows that the menu's choices reach the match: "Easy" from the last Difficulty case, and 2
    // minutes as 120 seconds.
    EXPECT_TRUE(log.Has("Orlith Hold: offline match (Easy, 120s)"));
    EXPECT_EQ(module.GetState(), FrontEndState::InMatch);
    EXPECT_EQ(module.GetLocalSeat(), 0);
    EXPECT_EQ(TopId(), 5);
    // The comma in the searched text keeps a value such as 20 from matching.
    EXPECT_NE(ReadText(saved.Path() / "OrlithHold" / "profile.json").find("\"matchMinutes\": 2,"), std::string::npos);
}

TEST_F(FrontEndTest, CommandsAndJoinErrorsReplyExactly) {
    Start();
    kavo::core::ConsoleSystem& console = kavo::core::ConsoleSystem::Get();
    // The refused ports lie on both sides of the range 1 to 65535; an empty port and an empty host
    // are refused too. The order of the last two lines matters: oh.play leaves the title and
    // oh.title returns to it, which the check after the loop relies on.
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"oh.join", "usage: oh.join <host[:port]>"},
        {"oh.join 127.0.0.1:0", "oh.join: Not an address: 127.0.0.1:0"},
        {"oh.join 127.0.0.1:65536", "oh.join: Not an address: 127.0.0.1:65536"},
        {"oh.join 127.0.0.1:123456", "oh.join: Not an address: 127.0.0.1:123456"},
        {"oh.join 127.0.0.1:", "oh.join: Not an address: 127.0.0.1:"},
        {"oh.join :27020", "oh.join: Not an address: :27020"},
        {"oh.play", "oh.play: offline match started"},
        {"oh.title", "oh.title: title screen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_EQ(module.GetState(), FrontEndState::Title);

    // A bad key or an empty address changes nothing but the status.
    module.Join("", "", "");
    EXPECT_EQ(module.GetJoinStatus(), "Type a server address first");
    // Refused before any connection is tried, so the state stays Title and no network is made.
    module.Join("127.0.0.1:27020", kKey63, "");
    EXPECT_EQ(module.GetJoinStatus(), "The server key for 127.0.0.1:27020 is not valid");
    EXPECT_EQ(module.GetState(), FrontEndState::Title);
    EXPECT_EQ(TopId(), 1);
    EXPECT_FALSE(module.HasOwnNetwork());

    // The commands outlive the module as inert replies.
    module.Shutdown();
    EXPECT_EQ(console.Execute("oh.play"), "oh.play: Orlith Hold is not running");
}

TEST_F(FrontEndTest, AJoinWithoutAWelcomeGivesUpAfterTwelveSeconds) {
    Start();
    // Reachable but silent as a game server, so the join is ended by the wait for a welcome.
    LoopbackGameServer server(false);
    Activate(TopMenu(), "Join Game");
    ASSERT_EQ(TopId(), 10);
    EXPECT_EQ(kavo::core::ConsoleSystem::Get().Execute("oh.join " + server.Address()),
              "oh.join: connecting to " + server.Address());
    EXPECT_TRUE(log.Has("Orlith Hold: joining 127.0.0.1:" + std::to_string(server.port) + " as 'Player'"));
    EXPECT_EQ(module.GetState(), FrontEndState::Joining);
    EXPECT_EQ(TopId(), 2);
    // Read before any step has run, so the counter still stands at 0.
    EXPECT_TRUE(Contains(Drawn(TopMenu()), "Connecting to " + server.Address() + " ...  0 s"));
    // 660 steps are 11 seconds, just short of the limit. The next call allows 120 more, up to 13
    // seconds, so the limit of 12 must fall within it.
    StepJoin(server, 60 * 11);
    ASSERT_EQ(module.GetState(), FrontEndState::Joining) << "still waiting at 11 s";
    StepJoin(server, 60 * 2);
    EXPECT_EQ(module.GetState(), FrontEndState::Title);
    const std::string message = "No answer from " + server.Address();
    EXPECT_TRUE(log.Has("Orlith Hold: join of " + server.Address() + " ended: " + message));
    // A typed address ends on the JOIN GAME menu with the reason.
    ASSERT_EQ(TopId(), 10);
    EXPECT_TRUE(Contains(Drawn(TopMenu()), message));
    EXPECT_FALSE(module.HasOwnNetwork());
    // Giving up also undoes the client role, so the module is ready for an offline match or
    // another join.
    EXPECT_EQ(module.GetRole(), GameRole::Offline);
}

TEST_F(FrontEndTest, AJoinThroughTheOfficialNameRemembersTheAddressAndPausesOnline) {
    Start();
    LoopbackGameServer server(true);
    // An official entry without a key: it ends like a typed address and is
    // recorded by the address that was joined, which a recent row can join again.
    module.Join(server.Address(), "", "Public server");
    // Ten seconds at most, which is less than the twelve after which a join gives up.
    StepJoin(server, 600);
    ASSERT_EQ(module.GetState(), FrontEndState::InMatch);
    EXPECT_TRUE(log.Has("Orlith Hold: joined Public server"));
    // The log names the server by its display name, but the profile must hold the address, as the
    // name alone could not be joined again.
    EXPECT_EQ(module.GetProfile().recentServers, std::vector<std::string>{server.Address()});
    EXPECT_NE(ReadText(saved.Path() / "OrlithHold" / "profile.json").find("\"" + server.Address() + "\""),
              std::string::npos);
    EXPECT_EQ(TopId(), 5);
    EXPECT_EQ(module.GetRole(), GameRole::Client);

    // The back input pauses; online the match goes on behind the menu.
    Key(KeyCode::Escape, true);
    Frame();
    ASSERT_EQ(TopId(), 3);
    EXPECT_EQ(module.GetState(), FrontEndState::Paused);
    EXPECT_TRUE(Contains(Drawn(TopMenu()), "Online: the match goes on while this menu is open"));
    // The count at the moment of the pause; it must have grown after the half second stepped
    // below.
    const std::uint32_t before = server.session.GetStepCounter();
    StepJoin(server, 0);
    for (int i = 0; i < 30; ++i) {
        server.Step();
        // The module is stepped too, because a paused client must keep its connection going.
        module.FixedUpdate(kStep);
    }
    EXPECT_GT(server.session.GetStepCounter(), before);
    Activate(TopMenu(), "Resume");
    EXPECT_EQ(module.GetState(), FrontEndState::InMatch);
    EXPECT_EQ(TopId(), 5);

    // Back to the title closes the module's own session.
    module.EnterTitle("");
    EXPECT_EQ(module.GetRole(), GameRole::Offline);
    EXPECT_FALSE(module.HasOwnNetwork());
    Activate(Menu(1), "Join Game");
    // The recent row stands between "Connect" and "Back", and its address is the one recorded at
    // the join above.
    EXPECT_EQ(Labels(TopMenu()), (std::vector<std::string>{"Name", "Server", "Connect",
                                                           "Recent: " + server.Address(), "Back"}));
}

TEST_F(FrontEndTest, ALostServerSendsTheClientBackToTheTitle) {
    Start();
    // Held by pointer so that the test can destroy the server in the middle of a match.
    auto server = std::make_unique<LoopbackGameServer>(true);
    // Taken now, since the server is gone by the time the messages are checked.
    const std::string address = server->Address();
    ASSERT_EQ(kavo::core::ConsoleSystem::Get().Execute("oh.join " + address), "oh.join: connecting to " + address);
    StepJoin(*server, 600);
    ASSERT_EQ(module.GetState(), FrontEndState::InMatch);
    // Runs the destructor, which detaches the session and shuts the manager down; from here on the
    // client steps alone.
    server.reset();
    // The limit is three minutes of game time, 10800 steps. The loop leaves as soon as the title
    // is reached, so a quick loss does not cost them all.
    for (int i = 0; i < 60 * 180 && module.GetState() != FrontEndState::Title; ++i) {
        module.FixedUpdate(kStep);
    }
    ASSERT_EQ(module.GetState(), FrontEndState::Title);
    EXPECT_TRUE(log.Has("Orlith Hold: title screen: Lost the connection to " + address));
    EXPECT_TRUE(Contains(Drawn(TopMenu()), "Lost the connection to " + address));
    EXPECT_EQ(module.GetRole(), GameRole::Offline);
    EXPECT_FALSE(module.HasOwnNetwork());
}

TEST_F(FrontEndTest, AServerWithoutThePinnedKeyEndsTheJoinAtOnceWithTheReason) {
    Start();
    LoopbackGameServer server(true);
    // A well-formed key that belongs to another identity. It gets past the check for a valid key,
    // so the join starts and fails only when the server shows its own.
    const std::string otherKey = kavo::net::ServerIdentity::Generate().PublicKeyHex();
    module.Join(server.Address(), otherKey, "Public server");
    ASSERT_EQ(module.GetState(), FrontEndState::Joining);
    // The first reply with another key starts a one-second grace in which a
    // reply with the pinned key could still come (a forged one may race the
    // server's own); then the join ends, long before the connection time-out.
    StepJoin(server, 90);
    ASSERT_EQ(module.GetState(), FrontEndState::Title);
    const std::string message = "The server at Public server does not have the pinned key";
    EXPECT_TRUE(log.Has("Orlith Hold: join of Public server ended: " + message));
    // A join given a key ends on the title, which shows the reason.
    EXPECT_EQ(TopId(), 1);
    EXPECT_TRUE(Contains(Drawn(TopMenu()), message));
    // A wrong key is final: trying again would meet the same server with the same key.
    EXPECT_FALSE(log.Contains("Reconnect attempt"));
    EXPECT_FALSE(module.HasOwnNetwork());
}

TEST_F(FrontEndTest, TheRebuiltJoinMenuIsLeftWithEscapeOrPadB) {
    Start();
    // Pairs a way of pressing "back" with a name for the failure messages, so both go through the
    // same steps.
    struct Case {
        const char* name;
        std::function<void(bool)> press;
    };
    const Case cases[] = {
        {"Escape", [](bool down) { Key(KeyCode::Escape, down); }},
        {"pad B", [](bool down) { InputSystem::Get().SetGamepadButtonDown(kavo::core::GamepadButton::B, down); }},
    };
    // Each pass must end on the title, because the next one starts from the title's row.
    for (const Case& c : cases) {
        // Every visit through the title's row rebuilds the menu first.
        Activate(Menu(1), "Join Game");
        ASSERT_EQ(TopId(), 10) << c.name;
        EXPECT_TRUE(Contains(Drawn(TopMenu()), "Up/Down select  *  Left/Right adjust  *  Enter / A / click  *  Esc / B back"))
            << c.name;
        Frame();  // the menu's first frame only remembers what is held
        // Down for one frame and up for the next: the press has to be seen as new, and the input
        // must be free again before the next case.
        c.press(true);
        Frame();
        c.press(false);
        Frame();
        EXPECT_EQ(TopId(), 1) << c.name;
    }
}

TEST_F(FrontEndTest, ReturnStartsAndFinishesAnEditWithoutRunningTheMenu) {
    Start();
    Activate(TopMenu(), "Join Game");
    // Kept for the whole test, since the rows are read while a field is being edited.
    MenuScreen* join = TopMenu();
    ASSERT_EQ(TopId(), 10);
    Frame();  // the menu's first frame only remembers what is held

    // Return on "Name" starts editing; the same press does not finish it.
    Key(KeyCode::Enter, true);
    Frame();
    ASSERT_EQ(module.GetEditingField(), EditField::Name);
    EXPECT_TRUE(Contains(Drawn(join), "Type, then Enter to finish"));
    // Return is still down but no longer new, so the edit must go on.
    Frame();
    EXPECT_EQ(module.GetEditingField(), EditField::Name);
    Key(KeyCode::Enter, false);
    // Six presses remove the six letters of "Player", which leaves only the cursor mark "_" in the
    // row.
    for (int i = 0; i < 6; ++i) {
        InputSystem::Get().AddBackspacePress();
    }
    Frame();
    EXPECT_EQ(Row(join, "Name").value(), "_");
    InputSystem::Get().AppendTypedText("Ada/Lovelace-Byron!");  // '/' and '!' are refused, 16 kept
    Frame();
    // Without the two refused characters the text is "AdaLovelace-Byron", 17 long; the limit of 16
    // drops the "n". The "_" is the cursor, not part of the name.
    EXPECT_EQ(Row(join, "Name").value(), "AdaLovelace-Byro_");

    // The next Return finishes; the menu ignores Return until it is released.
    Key(KeyCode::Enter, true);
    Frame();
    EXPECT_EQ(module.GetEditingField(), EditField::None);
    EXPECT_EQ(module.GetProfile().name, "AdaLovelace-Byro");
    // Finishing the edit saves at once; the menu need not be left for that.
    EXPECT_NE(ReadText(saved.Path() / "OrlithHold" / "profile.json").find("\"AdaLovelace-Byro\""), std::string::npos);
    Frame();
    EXPECT_EQ(module.GetEditingField(), EditField::None) << "a held Return does not start editing again";
    Key(KeyCode::Enter, false);
    Frame();

    // Emptied, the name is "Player".
    Activate(join, "Name");
    InputSystem::Get().AddBackspacePress();
    // 21 presses in all against 16 letters, so the extra ones meet an empty field and must do
    // nothing.
    for (int i = 0; i < 20; ++i) {
        InputSystem::Get().AddBackspacePress();
    }
    // The erasing gets a frame of its own, so that the field is already empty when Escape ends the
    // edit.
    Frame();
    Key(KeyCode::Escape, true);
    Frame();
    EXPECT_EQ(module.GetProfile().name, "Player");
    EXPECT_EQ(TopId(), 10) << "the Escape that finished editing does not leave the menu";
}

TEST_F(FrontEndTest, AnOfflineDrawShowsTheResultAfterItsDelay) {
    // Half a second of match, so that time runs out with no spire taken and the match is a draw.
    Start({"--matchtime=0.5"});
    Activate(TopMenu(), "Play vs Bots");
    Activate(TopMenu(), "Start");
    ASSERT_EQ(module.GetState(), FrontEndState::InMatch);
    // The match needs about 30 steps; 40 leave some room without hiding a match that fails to end.
    for (int i = 0; i < 40 && !module.GetMatch().over; ++i) {
        module.FixedUpdate(kStep);
    }
    ASSERT_TRUE(module.GetMatch().over);
    // 255 stands for no winner, as a draw has neither team's number.
    ASSERT_EQ(module.GetMatch().winner, 255);
    EXPECT_TRUE(log.Has("Orlith Hold: Draw after 1s (spires 0-0); you: 0 ring-outs, 0 falls, 0 captures"));
    // Set in full when the match ends. The fixed steps above do not run it down; rendered frames
    // do.
    EXPECT_EQ(module.GetResultTimer(), 2.5f);
    // A HUD without a banner gives an empty text, so the check fails cleanly instead of reading
    // through null.
    EXPECT_EQ(Hud().bannerText != nullptr ? Hud().bannerText->text : "", "DRAW");

    // The first frame moves nothing; a 0.5 s frame moves the timer by 0.1 s.
    module.RunFrame(200.0);
    EXPECT_EQ(module.GetResultTimer(), 2.5f);
    module.RunFrame(200.5);
    EXPECT_NEAR(module.GetResultTimer(), 2.4f, 1e-6f);
    double now = 200.5;
    // 23 frames of 0.1 s take 2.3 off the 2.4, so the result must not show yet.
    for (int i = 0; i < 23; ++i) {
        module.RunFrame(now += 0.1);
    }
    EXPECT_EQ(module.GetState(), FrontEndState::InMatch) << "0.1 s are left";
    // Two frames, not one: 0.1 has no exact binary form, so a tiny rest may still be on the timer
    // after the first.
    module.RunFrame(now += 0.1);
    module.RunFrame(now += 0.1);
    ASSERT_EQ(module.GetState(), FrontEndState::Result);
    EXPECT_EQ(module.GetResultTitle(), "DRAW");
    EXPECT_EQ(module.GetResultLine(), "Amber 0%  -  Azure 0%      You: 0 ring-outs, 0 captures, 0 falls");
    ASSERT_EQ(TopId(), 6);
    const std::vector<std::string> drawn = Drawn(TopMenu());
    EXPECT_TRUE(Contains(drawn, "DRAW"));
    EXPECT_TRUE(Contains(drawn, module.GetResultLine()));
    EXPECT_EQ(Labels(TopMenu()), (std::vector<std::string>{"Play Again", "Main Menu"}));
    Activate(TopMenu(), "Play Again");
    EXPECT_EQ(module.GetState(), FrontEndState::InMatch);
    // A missing banner counts as hidden, since either way the new match shows no "DRAW".
    EXPECT_EQ(Hud().bannerText != nullptr ? Hud().bannerText->visibility : kavo::ui::Visibility::Hidden,
              kavo::ui::Visibility::Hidden);
}

TEST_F(FrontEndTest, TheHudLinesAndTheRosterBoardFollowTheMatch) {
    Start();
    Activate(TopMenu(), "Play vs Bots");
    Activate(TopMenu(), "Start");
    ASSERT_EQ(TopId(), 5);
    Frame();
    // A rendered frame does not step the match, so the clock still shows its full six minutes.
    EXPECT_EQ(Hud().statusText, "Amber 0%   6:00   Azure 0%");
    ASSERT_NE(Hud().cooldownText, nullptr);
    EXPECT_EQ(Hud().cooldownText->text, "West: neutral    Heart: neutral    East: neutral    Click to aim");

    // A ring-out of unit 2 credited to the player: the feed, a notification and a kill-feed line.
    module.HandleMatchEvents({MatchEvent{static_cast<std::uint8_t>(MatchEventKind::RingOut), 4, 0, -1, 0}});
    ASSERT_EQ(Hud().notifications.size(), 1u);
    EXPECT_EQ(Hud().notifications[0].text, "You rang out Brook (Azure)");
    EXPECT_EQ(Hud().notifications[0].secondsLeft, 3.0f);
    ASSERT_EQ(Hud().messages.size(), 1u);
    EXPECT_EQ(Hud().messages[0].text, "You  >  Brook (Azure)");
    // The arena's colour is linear, and the HUD's is raised to 1/2.2 for display: 0.25 would
    // become about 0.53. Zero stays zero.
    EXPECT_NEAR(Hud().messages[0].color.r, module.GetArena().teams[0].color.r > 0.0f
                                               ? std::pow(module.GetArena().teams[0].color.r, 1.0f / 2.2f)
                                               : 0.0f,
                1e-5f);

    // Tab held in the match shows the board: team 0 first, the player marked.
    Key(KeyCode::Tab, true);
    Frame();
    ASSERT_TRUE(Hud().squadShown);
    ASSERT_EQ(Hud().squad.size(), 8u);
    // Still 0 ring-outs: the event fed the HUD, while the board counts from the match itself,
    // which did not change.
    EXPECT_EQ(Hud().squad[0].name, "> Player   0 RO  0 CAP");
    EXPECT_EQ(Hud().squad[4].name, "Brook   0 RO  0 CAP");
    // Paused, the board goes, even with Tab still held.
    Key(KeyCode::Escape, true);
    Frame();
    ASSERT_EQ(module.GetState(), FrontEndState::Paused);
    EXPECT_TRUE(Contains(Drawn(TopMenu()), "The match is paused"));
    // One more frame, now paused from its start, before the board is checked.
    Frame();
    EXPECT_FALSE(Hud().squadShown);
    // Escape must be up for a frame before it is pressed again, because a held key is not a new
    // press and would not resume.
    Key(KeyCode::Escape, false);
    Frame();
    Key(KeyCode::Escape, true);  // back resumes
    Frame();
    ASSERT_EQ(module.GetState(), FrontEndState::InMatch);
    Key(KeyCode::Escape, false);
    Frame();
    // Tab was never released, so the board returns without another press.
    EXPECT_TRUE(Hud().squadShown);
    Key(KeyCode::Tab, false);
    Frame();
    EXPECT_FALSE(Hud().squadShown) << "released in a match, the board goes in the same frame";

    // Behind the title nothing is added to the notifications, and without a
    // seat the player only watches.
    module.EnterTitle("");
    // Compared as a count, because the earlier ring-out's notification may still be in the list.
    const std::size_t notes = Hud().notifications.size();
    module.HandleMatchEvents({MatchEvent{static_cast<std::uint8_t>(MatchEventKind::Fell), 3, -1, -1, 255}});
    EXPECT_EQ(Hud().notifications.size(), notes);
    // Puts the HUD on top again over the title, so that its lines are brought up to date.
    screens.PushScreen(5);
    Frame();
    EXPECT_EQ(Hud().cooldownText->text, "West: neutral    Heart: neutral    East: neutral    Spectating");
}

TEST_F(FrontEndTest, AProfileThatCannotBeWrittenWarnsAndAReplacedOneIsNeverHalfWritten) {
    Start();
    const std::filesystem::path profile = saved.Path() / "OrlithHold" / "profile.json";
    // Leaving the settings saves, which creates the first profile file.
    Activate(Menu(4), "Back");
    ASSERT_TRUE(std::filesystem::exists(profile));
    // The old file stays whole under another name: a save renames a new file
    // into place instead of rewriting the old one.
    std::filesystem::create_hard_link(profile, saved.Path() / "old.json");
    const std::string before = ReadText(profile);
    // Changes a setting, so that the second save differs from the first and the two files can be
    // told apart.
    Activate(Menu(4), "Invert Look");
    Activate(Menu(4), "Back");
    EXPECT_EQ(ReadText(saved.Path() / "old.json"), before);
    EXPECT_NE(ReadText(profile), before);

    std::filesystem::remove(profile);
    // A directory under the profile's name makes the save fail without any change to permissions,
    // which some users and systems would ignore.
    std::filesystem::create_directory(profile);
    Activate(Menu(4), "Back");
    EXPECT_TRUE(log.Has("Orlith Hold: could not save the profile to " + profile.string()));
}

}  // namespace
}  // namespace orlith

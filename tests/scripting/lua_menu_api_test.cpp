// kavo.defineMenu against hostile definition tables (metamethods that change
// what was checked) and texts past their caps.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/scripting/private/lua_ref.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

class LuaMenuApiTest : public LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        ScriptHost host;
        host.defineMenu = [this](const std::string& name, MenuSpec s) {
            defined = name;
            spec = std::move(s);
            return true;
        };
        SetScriptHost(host);
    }
    std::string defined;
    MenuSpec spec;
};

// The definition is read with raw access only: a metamethod that swaps a row
// for a string after the rows were checked never runs, so it cannot make the
// engine read a string as a table (it crashed the engine).
TEST_F(LuaMenuApiTest, MetamethodsOfTheDefinitionNeverRun) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(local items = {{'a'}, {'b'}}
            kavo.defineMenu('m', setmetatable({items = items}, {__index = function() ran = true items[2] = 42 end}))
            return tostring(ran))",
         "nil"},
        {R"(local items = {{'a'}, setmetatable({}, {__index = function() ran = true items[1] = 'x' return 'b' end})}
            kavo.defineMenu('m', {items = items, title = 'T'})
            return tostring(ran))",
         "nil"},
        {R"(local items = {{'a'}, {'b'}}
            local sounds = setmetatable({}, {__index = function() ran = true items[1] = 'x' end})
            kavo.defineMenu('m', {items = setmetatable(items, {__index = function() ran = true end}), sounds = sounds,
                                  info = setmetatable({}, {__index = function() ran = true items[2] = 7 end})})
            return tostring(ran))",
         "nil"},
        {"kavo.defineMenu('m', {items = {{'a'}, 'b'}})", "error: kavo.defineMenu: items[2] must be a table"},
    };
    for (const auto& [code, expected] : cases) {
        defined.clear();
        EXPECT_EQ(Eval1(code), expected) << code;
        if (std::string(expected) == "nil") {
            ASSERT_EQ(defined, "m") << code;
            ASSERT_EQ(spec.items.size(), 2u) << code;
            EXPECT_EQ(spec.items[0].label, "a") << code;
        } else {
            EXPECT_EQ(defined, "") << code;
        }
    }
    EXPECT_EQ(Eval1("return 40 + 2"), "42");
}

// Each text a script gives has a byte cap: past it the definition is an
// error the script sees; a text a callback computes past its cap is cut, on
// a character boundary.
TEST_F(LuaMenuApiTest, MenuTextsHaveByteCaps) {
    const std::pair<std::string, std::string> cases[] = {
        {"kavo.defineMenu(string.rep('n', 64), {title = string.rep('t', 256), status = string.rep('s', 1024),"
         " info = {string.rep('i', 1024)}, items = {{string.rep('l', 256), value = string.rep('v', 1024)}}})"
         " return 'ok'",
         "ok"},
        {"kavo.defineMenu(string.rep('n', 65), {})", "error: kavo.defineMenu: menu name longer than 64 bytes"},
        {"kavo.defineMenu('m', {title = string.rep('t', 257)})", "error: kavo.defineMenu: title longer than 256 bytes"},
        {"kavo.defineMenu('m', {items = {{'a'}, {label = string.rep('l', 8 * 2^20)}}})",
         "error: kavo.defineMenu: items[2] label longer than 256 bytes"},
        {"kavo.defineMenu('m', {items = {{'a', value = string.rep('v', 1025)}}})",
         "error: kavo.defineMenu: items[1] value longer than 1024 bytes"},
        {"kavo.defineMenu('m', {status = string.rep('s', 1025)})",
         "error: kavo.defineMenu: status longer than 1024 bytes"},
        {"kavo.defineMenu('m', {info = {'a', string.rep('i', 1025)}})",
         "error: kavo.defineMenu: info line longer than 1024 bytes"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(Eval1(code), expected) << code.substr(0, 80);
    }

    ASSERT_EQ(Eval1("kavo.defineMenu('m', {status = function() return string.rep('s', 4 * 2^20) end,"
                    " items = {{'row', value = function() return string.rep('v', 1023) .. '\\195\\169' end}}})"
                    " return 'ok'"),
              "ok");
    EXPECT_EQ(spec.status(), std::string(1024, 's'));
    // The two bytes of the last character would pass the cap: it goes whole.
    EXPECT_EQ(spec.items[0].value(), std::string(1023, 'v'));
}

}  // namespace
}  // namespace kavo::scripting::test

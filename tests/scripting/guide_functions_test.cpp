// The guide names only `kavo` functions scripts really have, and the
// scripting page describes every one of them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "engine/scripting/private/lua_api_table.h"
#include "tests/common/guide_text.h"

namespace kavo::test {
namespace {

TEST(ScriptGuideDrift, FunctionsTheGuideNamesExistAndEachIsInTheScriptingPage) {
    std::set<std::string> functions;
    for (const scripting::KavoFunction& function : scripting::KavoFunctions()) {
        functions.insert(function.name);
    }
    // The group captures just the name after the dot, so `kavo.log('x')` gives `log`, and the
    // leading word boundary keeps `mykavo.log` from counting as a use.
    static const std::regex kCall(R"(\bkavo\.([A-Za-z_][A-Za-z0-9_]*))");
    std::set<std::string> inScriptingPage;
    for (const GuideCode& code : GuideCodeEverywhere()) {
        for (std::sregex_iterator it(code.text.begin(), code.text.end(), kCall), end; it != end; ++it) {
            const std::string name = (*it)[1].str();
            EXPECT_EQ(functions.count(name), 1u) << code.page << " names `kavo." << name
                                                 << "`, which scripts do not have (in: " << code.text << ")";
            // A name counts as described only through an entry of this page whose block is empty;
            // one found elsewhere is still checked against the table.
            if (code.page == "docs/scripting.md" && code.block.empty()) {
                inScriptingPage.insert(name);
            }
        }
    }
    // Runs once the whole guide is read and goes on after a failure, so one run lists each
    // undescribed function.
    for (const std::string& name : functions) {
        EXPECT_EQ(inScriptingPage.count(name), 1u) << "`kavo." << name << "` is not described in docs/scripting.md";
    }
}

}  // namespace
}  // namespace kavo::test

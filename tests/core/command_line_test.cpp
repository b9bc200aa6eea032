/*
 * Pins down how the command line parser sorts arguments into options with a value, flags and
 * positionals, and that parsing again starts afresh. Most cases go through ParseArgs, which puts
 * an executable name in front of the listed arguments.
 */
#include "engine/core/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/command_line_args.h"

namespace kavo::core {
namespace {

TEST(CommandLineTest, SortsEachArgumentKind) {
    // Only the first '=' after a double dash splits name from value, so "--eq=a=b" yields "a=b". A
    // single dash never splits: "-abc=1" is one flag named "abc=1".
    const CommandLine cl = ParseArgs(
        {"--port=27015", "--empty=", "--eq=a=b", "--=anon", "--server", "--", "-", "-abc=1", "-5", "", "positional"});
    EXPECT_EQ(cl.GetValue("port"), "27015");
    EXPECT_EQ(cl.GetValue("empty"), "");
    EXPECT_EQ(cl.GetValue("eq"), "a=b");
    EXPECT_EQ(cl.GetValue(""), "anon");
    EXPECT_TRUE(cl.HasFlag("server"));
    EXPECT_TRUE(cl.HasFlag(""));
    EXPECT_TRUE(cl.HasFlag("abc=1"));
    EXPECT_TRUE(cl.HasFlag("5"));
    EXPECT_FALSE(cl.HasFlag("a"));
    EXPECT_EQ(cl.GetPositional(), (std::vector<std::string>{"", "positional"}));
    // Eleven listed arguments plus the executable's name.
    EXPECT_EQ(cl.GetAllArguments().size(), 12u);
    EXPECT_EQ(cl.GetFlags().size(), 5u);  // "server", "", "", "abc=1", "5"
}

TEST(CommandLineTest, OptionIsNotAFlagAndSeparateValueIsPositional) {
    const CommandLine cl = ParseArgs({"--server=x", "--port", "27015", "--name=a", "--name=b"});
    EXPECT_FALSE(cl.HasFlag("server"));
    EXPECT_EQ(cl.GetValue("server"), "x");
    EXPECT_TRUE(cl.HasFlag("port"));
    EXPECT_FALSE(cl.GetValue("port").has_value());
    EXPECT_EQ(cl.GetPositional(), std::vector<std::string>{"27015"});
    // For a repeated option the last value wins.
    EXPECT_EQ(cl.GetValue("name"), "b");
    EXPECT_FALSE(cl.GetValue("Name").has_value());
}

TEST(CommandLineTest, SecondParseReplacesEverything) {
    CommandLine cl;
    std::vector<const char*> first{"exe", "--a=1", "--flag", "pos"};
    cl.Parse(static_cast<int>(first.size()), first.data());
    // Only the executable's name, so whatever the first parse stored has to be gone.
    std::vector<const char*> second{"exe"};
    cl.Parse(static_cast<int>(second.size()), second.data());
    EXPECT_FALSE(cl.GetValue("a").has_value());
    EXPECT_FALSE(cl.HasFlag("flag"));
    EXPECT_TRUE(cl.GetPositional().empty());
    EXPECT_EQ(cl.GetAllArguments(), std::vector<std::string>{"exe"});
}

}  // namespace
}  // namespace kavo::core

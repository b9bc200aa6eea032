// Which shader files a shader is built from: the #include lines of a source
// and the files they reach, through folders and cycles.
#include "engine/app/hot_reload/shader_include_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// One source mixes accepted and rejected spellings, and comparing the whole vector catches a
// missed name, an extra one and a changed order alike.
TEST(ShaderIncludeGraphTest, IncludeLinesGiveTheirNamesInOrder) {
    // Accepted are blanks around the #, angle brackets, a carriage return at the line's end, words
    // after the name and a last line without a newline. Rejected are a commented line, another
    // directive, a missing, empty or unclosed name, a longer word such as #includes, and an
    // #include that follows code.
    const std::string source = "#version 460\n"
                               "#include \"a.glsl\"\n"
                               "  #  include   <b.glsl>\r\n"
                               "\t#include \"sub/c.glsl\" // trailing words\n"
                               "// #include \"commented.glsl\"\n"
                               "#define include \"not.glsl\"\n"
                               "#include\n"
                               "#include \"\"\n"
                               "#include \"unclosed.glsl\n"
                               "#includes \"x\"\n"
                               "int include = 1; #include \"mid.glsl\"\n"
                               "#include \"last.glsl\"";
    EXPECT_EQ(ParseShaderIncludes(source),
              (std::vector<std::string>{"a.glsl", "b.glsl", "sub/c.glsl", "last.glsl"}));
    EXPECT_TRUE(ParseShaderIncludes("").empty());
}

TEST(ShaderIncludeGraphTest, AShaderUsesItsSourceAndEveryFileItReaches) {
    test::TempDir dir;
    const auto write = [&dir](const std::string& name, const std::string& text) {
        test::WriteTestFile(dir.Path() / name, text);
    };
    write("common.glsl", "const float k = 1.0;\n");
    write("body.glsl", "#include \"common.glsl\"\n");
    write("lit.frag", "#version 460\n#include \"body.glsl\"\n");
    write("post.comp", "#version 460\n#include \"sub/deep.glsl\"\n");
    // Beside the including file first, then beside the shader's source.
    write("sub/deep.glsl", "#include \"local.glsl\"\n#include \"common.glsl\"\n");
    // Two files share the name local.glsl. sub/deep.glsl asks for it, so the one in sub wins and
    // the top one must not count; common.glsl is not in sub, so it is found beside post.comp.
    write("sub/local.glsl", "\n");
    write("local.glsl", "\n");
    // These two include each other, so the walk must not follow a file again once reached. The
    // missing file must not spoil the answer.
    write("loop_a.glsl", "#include \"loop_b.glsl\"\n");
    write("loop_b.glsl", "#include \"loop_a.glsl\"\n#include \"missing.glsl\"\n");
    write("loop.frag", "#include \"loop_a.glsl\"\n");
    write("alone.glsl", "\n");
    struct Case {
        const char* shader;
        const char* file;
        bool uses;
    };
    // A shader counts as using itself, a path through sub/.. must match the plain one, and a
    // shader that does not exist uses nothing.
    const Case cases[] = {
        {"lit.frag", "lit.frag", true},        {"lit.frag", "body.glsl", true},
        {"lit.frag", "common.glsl", true},     {"lit.frag", "./sub/../common.glsl", true},
        {"lit.frag", "post.comp", false},      {"lit.frag", "alone.glsl", false},
        {"post.comp", "sub/local.glsl", true}, {"post.comp", "local.glsl", false},
        {"post.comp", "common.glsl", true},    {"loop.frag", "loop_b.glsl", true},
        {"loop.frag", "common.glsl", false},   {"missing.frag", "common.glsl", false},
    };
    // Shared by all cases on purpose: the check after the edit needs a graph that has already read
    // lit.frag.
    ShaderIncludeGraph graph;
    for (const Case& c : cases) {
        EXPECT_EQ(graph.Uses(dir / c.shader, dir / c.file), c.uses) << c.shader << " " << c.file;
    }
    // A graph answers for the files as it read them: a new one sees an edit.
    write("lit.frag", "#version 460\n#include \"body.glsl\"\n#include \"alone.glsl\"\n");
    EXPECT_FALSE(graph.Uses(dir / "lit.frag", dir / "alone.glsl"));
    EXPECT_TRUE(ShaderIncludeGraph().Uses(dir / "lit.frag", dir / "alone.glsl"));
}

}  // namespace
}  // namespace kavo::app

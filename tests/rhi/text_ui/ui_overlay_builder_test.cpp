#include "engine/rhi/private/text_ui/ui_overlay_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/rhi/font.h"

namespace kavo::test {
namespace {

using rhi::UIIntRect;
using rhi::UIOverlayOp;

// A font with round numbers: bake size 32, every glyph 10 wide and 20 high
// with advance 12, except the space (nothing to draw, advance 8).
rhi::Font MakeFont() {
    rhi::Font font;
    font.pixelHeight = 32.0f;
    font.ascent = 24.0f;
    font.lineHeight = 40.0f;
    font.atlasSize = 256;
    font.whiteU = font.whiteV = 254.5f / 256.0f;
    font.loaded = true;
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        rhi::FontGlyph& g = font.glyphs[i];
        g = {0.1f, 0.2f, 0.3f, 0.4f, 1.0f, -18.0f, 10.0f, 20.0f, 12.0f};
    }
    font.glyphs[0] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f};
    return font;
}

struct Fixture {
    rhi::Font font = MakeFont();
    std::unordered_map<std::uint64_t, std::int32_t> slots;
    rhi::UIOverlayContext context;
    std::uint32_t vertexBase = 0;

    explicit Fixture(bool bindless = true, std::int32_t outputW = 1920, std::int32_t outputH = 1080) {
        context.font = &font;
        context.bindless = bindless;
        context.fontAtlasSlot = 7;
        context.fontSet = 0x1000;
        context.textureSlots = &slots;
        context.outputWidth = outputW;
        context.outputHeight = outputH;
    }
    rhi::UIOverlayBatch Build(const std::vector<core::DrawCommand>& commands, bool native = false) {
        return rhi::BuildUIOverlay(commands, native, {}, context, vertexBase);
    }
};

std::vector<core::DrawCommand> One(core::DrawCommand command) {
    std::vector<core::DrawCommand> list;
    list.push_back(std::move(command));
    return list;
}

TEST(UIOverlayFrame, LetterboxesTheCanvasIntoTheOutput) {
    struct Case {
        bool native;
        rhi::UIViewportRect viewport;
        float outW, outH;
        float canvasW, canvasH, x, y, w, h, scaleX, scaleY;
    };
    const Case cases[] = {
        {false, {}, 2560, 1080, 1920, 1080, 320, 0, 1920, 1080, 1.0f, 1.0f},
        {false, {}, 1920, 1200, 1920, 1080, 0, 60, 1920, 1080, 1.0f, 1.0f},
        {false, {}, 960, 540, 1920, 1080, 0, 0, 960, 540, 0.5f, 0.5f},
        {true, {}, 1280, 720, 1280, 720, 0, 0, 1280, 720, 1.0f, 1.0f},  // GUI: 1:1, no offset
        {false, {100, 50, 192, 108}, 1920, 1080, 1920, 1080, 100, 50, 192, 108, 0.1f, 0.1f},
        {false, {100, 50, 1, 108}, 1920, 1080, 1920, 1080, 0, 0, 1920, 1080, 1.0f, 1.0f},  // too thin: whole output
    };
    for (const Case& c : cases) {
        const rhi::UIOverlayFrame f = rhi::ComputeUIOverlayFrame(c.native, c.viewport, c.outW, c.outH);
        EXPECT_FLOAT_EQ(f.canvasWidth, c.canvasW);
        EXPECT_FLOAT_EQ(f.canvasHeight, c.canvasH);
        EXPECT_FLOAT_EQ(f.drawn.x, c.x) << c.outW << "x" << c.outH;
        EXPECT_FLOAT_EQ(f.drawn.y, c.y) << c.outW << "x" << c.outH;
        EXPECT_FLOAT_EQ(f.drawn.width, c.w);
        EXPECT_FLOAT_EQ(f.drawn.height, c.h);
        EXPECT_FLOAT_EQ(f.scaleX, c.scaleX);
        EXPECT_FLOAT_EQ(f.scaleY, c.scaleY);
    }
}

TEST(UIClipStack, PushReplaceIntersectAndPop) {
    rhi::UIClipStack clip;
    clip.Reset(1920, 1080);
    clip.Pop();  // never below the canvas
    EXPECT_EQ(clip.Depth(), 1u);
    EXPECT_EQ(clip.Top().width, 1920);

    clip.Push({100.7f, 50.2f, 200.9f, 100.0f}, true);
    EXPECT_EQ(clip.Top().x, 100);
    EXPECT_EQ(clip.Top().y, 50);
    EXPECT_EQ(clip.Top().width, 200);
    clip.Push({250.0f, 0.0f, 500.0f, 120.0f}, false);  // partly outside: the intersection
    EXPECT_EQ(clip.Top().x, 250);
    EXPECT_EQ(clip.Top().y, 50);
    EXPECT_EQ(clip.Top().width, 50);                   // up to 300
    EXPECT_EQ(clip.Top().height, 70);                  // up to 120
    clip.Push({1000.0f, 1000.0f, 5.0f, 5.0f}, false);  // wholly outside: empty
    EXPECT_EQ(clip.Top().width, 0);
    EXPECT_EQ(clip.Top().height, 0);
    clip.Pop();
    clip.Pop();
    clip.Pop();
    clip.Pop();
    EXPECT_EQ(clip.Depth(), 1u);
    EXPECT_EQ(clip.Top().height, 1080);
}

TEST(UIClipStack, ScissorsStayInsideTheOutput) {
    const rhi::UIOverlayFrame frame = rhi::ComputeUIOverlayFrame(false, {}, 2560, 1080);
    struct Case {
        UIIntRect clip;
        UIIntRect scissor;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {320, 0, 1920, 1080}},
        {{-500, -20, 600, 100}, {0, 0, 420, 80}},         // a replaced clip left of the output
        {{1900, 1000, 900, 900}, {2220, 1000, 340, 80}},  // past the right and bottom edges
        {{5000, 10, 10, 10}, {2560, 10, 0, 10}},
        {{10, 10, -40, 10}, {330, 10, 0, 10}},
    };
    for (const Case& c : cases) {
        const UIIntRect s = rhi::ClipToScissor(c.clip, frame, 2560, 1080, 0);
        EXPECT_EQ(s.x, c.scissor.x);
        EXPECT_EQ(s.y, c.scissor.y);
        EXPECT_EQ(s.width, c.scissor.width);
        EXPECT_EQ(s.height, c.scissor.height);
        EXPECT_GE(s.x, 0);
        EXPECT_LE(s.x + s.width, 2560);
    }
}

TEST(UIOverlay, PreRotationTurnsRectsIntoTheImage) {
    const UIIntRect r{10, 20, 30, 40};
    const UIIntRect r1 = rhi::PreRotateUIRect(r, 1, 200, 100);
    EXPECT_EQ(r1.x, 100 - 60);
    EXPECT_EQ(r1.y, 10);
    EXPECT_EQ(r1.width, 40);
    EXPECT_EQ(r1.height, 30);
    const UIIntRect r2 = rhi::PreRotateUIRect(r, 2, 200, 100);
    EXPECT_EQ(r2.x, 160);
    EXPECT_EQ(r2.y, 40);
    const UIIntRect r3 = rhi::PreRotateUIRect(r, 3, 200, 100);
    EXPECT_EQ(r3.x, 20);
    EXPECT_EQ(r3.y, 160);
    EXPECT_EQ(r3.width, 40);
    const UIIntRect r0 = rhi::PreRotateUIRect(r, 9, 200, 100);
    EXPECT_EQ(r0.x, 10);
}

TEST(UIOverlay, RectAndLineGeometry) {
    Fixture f;
    auto batch = f.Build(One(core::DrawCommand(core::FilledRectData{{10, 20, 30, 40}, {1, 0, 0, 1}})));
    ASSERT_EQ(batch.vertices.size(), 6u);
    EXPECT_EQ(batch.vertices[0].position, glm::vec2(10, 20));
    EXPECT_EQ(batch.vertices[2].position, glm::vec2(40, 60));
    EXPECT_EQ(batch.vertices[5].position, glm::vec2(10, 60));
    for (const rhi::UIVertex& v : batch.vertices) {
        EXPECT_EQ(v.texCoord, glm::vec2(254.5f / 256.0f));
        EXPECT_EQ(v.textureSlot, 7u);  // the atlas slot: its white block
        EXPECT_EQ(v.color, glm::vec4(1, 0, 0, 1));
    }
    ASSERT_EQ(batch.ops.size(), 1u);
    EXPECT_EQ(batch.ops[0].vertexCount, 6u);
    EXPECT_EQ(batch.push.screenSize[0], 1920.0f);
    EXPECT_EQ(batch.push.fontAtlasSlot, 7u);

    // A line: a quad of the thickness across the segment; a point-like one draws nothing.
    batch = f.Build(One(core::DrawCommand(core::LineData{{0, 0}, {10, 0}, {1, 1, 1, 1}, 4.0f})));
    ASSERT_EQ(batch.vertices.size(), 6u);
    EXPECT_EQ(batch.vertices[0].position, glm::vec2(0, 2));
    EXPECT_EQ(batch.vertices[1].position, glm::vec2(0, -2));
    EXPECT_EQ(batch.vertices[5].position, glm::vec2(10, 2));
    batch = f.Build(One(core::DrawCommand(core::LineData{{5, 5}, {5.0005f, 5}, {1, 1, 1, 1}, 4.0f})));
    EXPECT_TRUE(batch.vertices.empty());
    EXPECT_TRUE(batch.ops.empty());
}

TEST(UIOverlay, RoundedRectClampsItsRadius) {
    Fixture f;
    auto batch = f.Build(One(core::DrawCommand(core::RoundedRectData{{0, 0, 100, 20}, {1, 1, 1, 1}, 50.0f})));
    ASSERT_EQ(batch.vertices.size(), 3u * 6u + 4u * 6u * 3u);
    // The centre quad spans x from r = 10 to 90.
    EXPECT_FLOAT_EQ(batch.vertices[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ(batch.vertices[1].position.x, 90.0f);
    // First fan: centre (10, 10), first edge at angle pi: (0, 10).
    EXPECT_EQ(batch.vertices[18].position, glm::vec2(10, 10));
    EXPECT_NEAR(batch.vertices[19].position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(batch.vertices[19].position.y, 10.0f, 1e-4f);
    // Its last edge ends a quarter turn on, straight up at (10, 0).
    EXPECT_NEAR(batch.vertices[18 + 17].position.x, 10.0f, 1e-3f);
    EXPECT_NEAR(batch.vertices[18 + 17].position.y, 0.0f, 1e-3f);

    batch = f.Build(One(core::DrawCommand(core::RoundedRectData{{0, 0, 100, 20}, {1, 1, 1, 1}, 0.0f})));
    ASSERT_EQ(batch.vertices.size(), 90u);
    EXPECT_EQ(batch.vertices[20].position, batch.vertices[18].position);  // fans of zero radius
}

TEST(UIOverlay, TextLinesBaselinesAndCentring) {
    Fixture f;
    // size 16 on a 32-pixel bake: scale 0.5. "ab" is 12 wide, "abcd" 24.
    auto batch = f.Build(One(core::DrawCommand(core::TextData{"ab\nabcd", {100, 10}, 16, {1, 1, 1, 1}, true})));
    ASSERT_EQ(batch.vertices.size(), 6u * 6u);
    // Line 1 starts at 100 - 6; its first quad at pen + 0.5 * xOffset, baseline 10 + 12 less 9.
    EXPECT_FLOAT_EQ(batch.vertices[0].position.x, 94.5f);
    EXPECT_FLOAT_EQ(batch.vertices[0].position.y, 13.0f);
    EXPECT_EQ(batch.vertices[0].texCoord, glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(batch.vertices[2].texCoord, glm::vec2(0.3f, 0.4f));
    // Line 2 starts at 100 - 12, one line height (20) lower.
    EXPECT_FLOAT_EQ(batch.vertices[12].position.x, 88.5f);
    EXPECT_FLOAT_EQ(batch.vertices[12].position.y, 33.0f);

    // Bytes outside 32..126 are blanks of a space's width, never a table overrun.
    const std::string odd = std::string("a") + '\x80' + '\xff' + '\x7f' + '\t' + '\x01' + "b";
    batch = f.Build(One(core::DrawCommand(core::TextData{odd, {0, 0}, 32, {1, 1, 1, 1}, false})));
    ASSERT_EQ(batch.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(batch.vertices[6].position.x, 12.0f + 5.0f * 8.0f + 1.0f);
}

// Each text command samples the bake nearest the height its glyphs cover in
// the output; pen, baseline and advances stay the main bake's. A smaller
// bake's glyph starts on a whole output pixel, and one within half a pixel
// of the drawn height is drawn texel for pixel.
TEST(UIOverlay, TextSamplesTheBakeNearestItsDrawnSize) {
    Fixture f;
    // Two smaller bakes with their own boxes: 16 px (box 5 x 10 at offset
    // (0.5, -9)) and 8 px (box 3 x 5 at offset (0, -4)).
    rhi::FontBake medium;
    medium.pixelHeight = 16.0f;
    medium.glyphs.fill({0.5f, 0.6f, 0.52f, 0.62f, 0.5f, -9.0f, 5.0f, 10.0f, 6.0f});
    rhi::FontBake small;
    small.pixelHeight = 8.0f;
    small.glyphs.fill({0.7f, 0.8f, 0.71f, 0.81f, 0.0f, -4.0f, 3.0f, 5.0f, 3.0f});
    f.font.smallerBakes = {medium, small};
    struct Case {
        std::int32_t outputW, outputH;
        bool native;
        float size;
        glm::vec2 uvMin;  // the first glyph's texture corner: which bake
        float x0, y0;     // the first glyph's top-left corner, canvas units
        float width;      // its width, canvas units
        float secondX0;   // the second glyph's left edge, after the main bake's advance
    };
    const Case cases[] = {
        // 32 pixels: the main bake, placed as laid out.
        {1920, 1080, false, 32, {0.1f, 0.2f}, 101.2f, 16.0f, 10.0f, 113.2f},
        {3840, 2160, false, 16, {0.1f, 0.2f}, 100.7f, 13.0f, 5.0f, 106.7f},
        // 16 pixels, texel for pixel from whole pixels: in a 1280x720 window
        // 24 canvas units cover 16 pixels and a pixel is 1.5 units.
        {1920, 1080, false, 16, {0.5f, 0.6f}, 101.0f, 13.0f, 5.0f, 107.0f},
        {1280, 720, false, 24, {0.5f, 0.6f}, 100.5f, 15.0f, 7.5f, 109.5f},
        {1280, 720, false, 12, {0.7f, 0.8f}, 100.5f, 13.5f, 4.5f, 105.0f},
        {1280, 720, true, 8, {0.7f, 0.8f}, 100.0f, 12.0f, 3.0f, 103.0f},  // window pixels
        // 13 pixels: the 16-pixel bake scaled to 13, from a whole pixel.
        {1920, 1080, false, 13, {0.5f, 0.6f}, 101.0f, 12.0f, 4.0625f, 105.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.outputW << "x" << c.outputH << " size " << c.size);
        f.context.outputWidth = c.outputW;
        f.context.outputHeight = c.outputH;
        const auto batch =
            f.Build(One(core::DrawCommand(core::TextData{"ab", {100.2f, 10}, c.size, {1, 1, 1, 1}, false})), c.native);
        ASSERT_EQ(batch.vertices.size(), 12u);
        EXPECT_EQ(batch.vertices[0].texCoord, c.uvMin);
        EXPECT_FLOAT_EQ(batch.vertices[0].position.x, c.x0);
        EXPECT_FLOAT_EQ(batch.vertices[0].position.y, c.y0);
        EXPECT_FLOAT_EQ(batch.vertices[1].position.x - batch.vertices[0].position.x, c.width);
        EXPECT_FLOAT_EQ(batch.vertices[6].position.x, c.secondX0);
    }
}

TEST(UIOverlay, ClipsFlushAndSetScissors) {
    Fixture f(true, 2560, 1080);
    std::vector<core::DrawCommand> list;
    list.emplace_back(core::FilledRectData{{0, 0, 10, 10}, {}});
    list.emplace_back(core::PushClipData{{100, 100, 50, 50}, true});
    list.emplace_back(core::FilledRectData{{0, 0, 10, 10}, {}});
    list.emplace_back(core::PopClipData{});
    list.emplace_back(core::PopClipData{});  // unmatched: the canvas clip stays
    auto batch = f.Build(list);
    ASSERT_EQ(batch.ops.size(), 5u);
    EXPECT_EQ(batch.ops[0].kind, UIOverlayOp::Kind::Draw);
    EXPECT_EQ(batch.ops[1].kind, UIOverlayOp::Kind::SetScissor);
    EXPECT_EQ(batch.ops[1].scissor.x, 420);
    EXPECT_EQ(batch.ops[1].scissor.width, 50);
    EXPECT_EQ(batch.ops[2].kind, UIOverlayOp::Kind::Draw);
    EXPECT_EQ(batch.ops[2].firstVertex, 6u);
    EXPECT_EQ(batch.ops[3].scissor.x, 320);
    EXPECT_EQ(batch.ops[3].scissor.width, 1920);
    EXPECT_EQ(batch.ops[4].scissor.width, 1920);
    EXPECT_EQ(batch.scissor.x, 320);
    EXPECT_EQ(batch.viewport.x, 320.0f);
}

TEST(UIOverlay, ImagesInBothModes) {
    Fixture bindless;
    bindless.slots[0xABC] = 42;
    std::vector<core::DrawCommand> list;
    list.emplace_back(core::ImageData{{0, 0, 4, 4}, 0xABC, {0.25f, 0.5f}, {0.5f, 0.25f}, {1, 1, 1, 1}});
    list.emplace_back(core::ImageData{{0, 0, 4, 4}, 0xDEF, {}, {1, 1}, {1, 1, 1, 1}});  // unknown: the atlas
    list.emplace_back(core::ImageData{{0, 0, 4, 4}, 0, {}, {1, 1}, {0, 1, 0, 1}});      // none: white slot 0
    auto batch = bindless.Build(list);
    ASSERT_EQ(batch.vertices.size(), 18u);
    EXPECT_EQ(batch.vertices[0].textureSlot, 42u);
    EXPECT_EQ(batch.vertices[0].texCoord, glm::vec2(0.25f, 0.5f));
    EXPECT_EQ(batch.vertices[2].texCoord, glm::vec2(0.75f, 0.75f));
    EXPECT_EQ(batch.vertices[6].textureSlot, 7u);
    EXPECT_EQ(batch.vertices[12].textureSlot, 0u);
    EXPECT_EQ(batch.ops.size(), 1u);  // one draw: no batch breaks without clips

    Fixture legacy(false);
    list.emplace_back(core::FilledRectData{{0, 0, 1, 1}, {}});
    batch = legacy.Build(list);
    // Bind the image's set, draw it alone; bind the second image's set, draw;
    // back to the atlas set for the untextured image and the rect (one draw).
    std::vector<UIOverlayOp::Kind> kinds;
    for (const UIOverlayOp& op : batch.ops) {
        kinds.push_back(op.kind);
    }
    using K = UIOverlayOp::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::BindSet, K::Draw, K::BindSet, K::Draw, K::BindSet, K::Draw}));
    EXPECT_EQ(batch.ops[0].set, 0xABCu);
    EXPECT_EQ(batch.ops[4].set, 0x1000u);
    EXPECT_EQ(batch.ops[5].vertexCount, 12u);
    for (const rhi::UIVertex& v : batch.vertices) {
        EXPECT_EQ(v.textureSlot, 0u);
    }
}

TEST(UIOverlay, TrianglesUnknownKindsAndTheVertexCap) {
    Fixture f;
    std::vector<core::DrawCommand> list;
    list.emplace_back(core::TrianglesData{{{0, 0}, {1, 0}, {0, 1}, {5, 5}}, {1, 1, 1, 1}});  // a stray fourth point
    core::DrawCommand unknown;
    unknown.kind = static_cast<core::DrawCommandKind>(9);
    list.push_back(std::move(unknown));
    auto batch = f.Build(list);
    EXPECT_EQ(batch.vertices.size(), 3u);

    // 50,000 rects are 300,000 vertices: exactly the first 262,144 are placed.
    Fixture big;
    std::vector<core::DrawCommand> many(50000);
    batch = big.Build(many);
    EXPECT_EQ(batch.vertices.size(), rhi::kUIMaxVertices);
    EXPECT_EQ(big.vertexBase, rhi::kUIMaxVertices);
    batch = big.Build(One(core::DrawCommand(core::FilledRectData{})));  // a later submission of a full frame
    EXPECT_TRUE(batch.vertices.empty());
    EXPECT_TRUE(batch.ops.empty());
}

TEST(UIOverlay, UnloadedFontDrawsNothing) {
    Fixture f;
    f.font.loaded = false;
    const auto batch = f.Build(One(core::DrawCommand(core::FilledRectData{{0, 0, 5, 5}, {}})));
    EXPECT_TRUE(batch.vertices.empty());
    EXPECT_EQ(f.vertexBase, 0u);
}

}  // namespace
}  // namespace kavo::test

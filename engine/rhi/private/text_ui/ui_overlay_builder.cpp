/*
 * Turns a list of 2D draw commands into a batch of vertices and an ordered list of operations
 * (bind a set, set the scissor, draw a range) for the renderer to replay. BuildUIOverlay first
 * fits the canvas into the output and fills in viewport, scissor and push data, then a builder
 * walks the commands and collects triangles in canvas units. Collected triangles become a draw
 * whenever the clip or the bound set is about to change, so the order of commands is kept. Clips
 * are held in canvas units and turned into clamped, pre-rotated output pixels when emitted. The
 * caller's vertex counter runs on from one batch to the next, so batches of a frame must be built
 * in turn with the same counter.
 */
#include "engine/rhi/private/text_ui/ui_overlay_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/rhi/font.h"

namespace kavo::rhi {
namespace {

constexpr float kVirtualCanvasWidth = 1920.0f;
constexpr float kVirtualCanvasHeight = 1080.0f;
constexpr float kFanStep = 0.2617994f;  // pi / 12: six triangles per quarter circle
constexpr float kPi = 3.14159265f;

// Truncation toward zero that stays defined for every float.
std::int32_t Trunc(float value) {
    // NaN is the one value that differs from itself, and casting it to an integer is undefined.
    // Otherwise 3.9 gives 3, -3.9 gives -3, and infinity is held at the limit below.
    if (!(value == value)) {
        return 0;
    }
    constexpr float kLimit = 2147483520.0f;  // largest float below 2^31
    return static_cast<std::int32_t>(std::clamp(value, -kLimit, kLimit));
}

// Gathers vertices in m_pending and hands them over as Draw operations in Flush. Anything that
// changes state, a clip or a set, must call Flush first, or vertices already gathered would be
// drawn under the new state. It keeps references to the context, batch and counter, so these have
// to outlive it.
class OverlayBuilder {
public:
    // The font is dereferenced here, so context.font must not be null; BuildUIOverlay checks that
    // beforehand. Starting m_currentSet at fontSet means no BindSet is emitted for the atlas at
    // first, so the replaying code has to have that set bound already.
    OverlayBuilder(const UIOverlayContext& context, UIOverlayBatch& batch, std::uint32_t& vertexBase)
        : m_context(context),
          m_font(*context.font),
          m_batch(batch),
          m_vertexBase(vertexBase),
          m_white(context.font->whiteU, context.font->whiteV),
          m_currentSet(context.fontSet) {}

    void Build(const std::vector<core::DrawCommand>& commands) {
        // The bottom clip entry is the whole canvas. No scissor operation is emitted for it, as
        // the batch carries its own starting scissor.
        m_clip.Reset(Trunc(m_batch.frame.canvasWidth), Trunc(m_batch.frame.canvasHeight));
        // Six vertices per command fits one quad each. It is just a first guess: a rounded
        // rectangle takes 90 and text takes six per visible glyph.
        m_pending.reserve(commands.size() * 6);
        for (const core::DrawCommand& command : commands) {
            // The test below goes by the enum's numeric value, so reordering DrawCommandKind would
            // change which kinds select the atlas set.
            const auto kind = static_cast<std::uint8_t>(command.kind);
            // The atlas set is what every kind but images and clips samples.
            if (!m_context.bindless && kind < 5) {
                Select(m_context.fontSet);
            }
            const std::size_t start = m_pending.size();
            AddCommand(command);
            // Stamps the atlas slot on the vertices this command added; images choose their own
            // slot in AddImage. A clip command may have flushed, which leaves m_pending shorter
            // than start, and the loop then does nothing.
            if (m_context.bindless && command.kind != core::DrawCommandKind::Image) {
                for (std::size_t i = start; i < m_pending.size(); ++i) {
                    m_pending[i].textureSlot = m_context.fontAtlasSlot;
                }
            }
        }
        // Emits what was gathered since the last clip or set change; without it the tail of the
        // list would be lost.
        Flush();
    }

private:
    // The payload is checked against the kind with get_if, so a command whose payload holds
    // another type draws nothing instead of throwing.
    void AddCommand(const core::DrawCommand& command) {
        using core::DrawCommandKind;
        switch (command.kind) {
            case DrawCommandKind::FilledRect:
                if (const auto* data = std::get_if<core::FilledRectData>(&command.payload)) {
                    SolidQuad(data->rect.x, data->rect.y, data->rect.x + data->rect.w, data->rect.y + data->rect.h,
                              data->color);
                }
                break;
            case DrawCommandKind::RoundedRect:
                if (const auto* data = std::get_if<core::RoundedRectData>(&command.payload)) {
                    AddRoundedRect(*data);
                }
                break;
            case DrawCommandKind::Text:
                if (const auto* data = std::get_if<core::TextData>(&command.payload)) {
                    AddText(*data);
                }
                break;
            case DrawCommandKind::Line:
                if (const auto* data = std::get_if<core::LineData>(&command.payload)) {
                    AddLine(*data);
                }
                break;
            case DrawCommandKind::Triangles:
                if (const auto* data = std::get_if<core::TrianglesData>(&command.payload)) {
                    // Only whole triangles: a stray point would shift every later triangle.
                    const std::size_t count = data->points.size() - data->points.size() % 3;
                    for (std::size_t i = 0; i < count; ++i) {
                        Vertex(data->points[i], m_white, data->color);
                    }
                }
                break;
            case DrawCommandKind::Image:
                if (const auto* data = std::get_if<core::ImageData>(&command.payload)) {
                    AddImage(*data);
                }
                break;
            case DrawCommandKind::PushClip:
                if (const auto* data = std::get_if<core::PushClipData>(&command.payload)) {
                    // What is pending belongs to the old clip, so it has to become a draw before
                    // the new scissor is emitted.
                    Flush();
                    m_clip.Push(data->rect, data->replace);
                    ApplyClip();
                }
                break;
            case DrawCommandKind::PopClip:
                // Popping the last entry leaves the stack as it is, yet the scissor is still
                // emitted again, which then just repeats the bottom clip.
                Flush();
                m_clip.Pop();
                ApplyClip();
                break;
            default:
                break;  // unknown kinds draw nothing
        }
    }

    // The slot starts at 0 and is overwritten in bindless mode by Build or AddImage, except for an
    // image without a texture, which keeps 0.
    void Vertex(glm::vec2 position, glm::vec2 uv, const glm::vec4& color) {
        m_pending.push_back(UIVertex{position, uv, color, 0});
    }

    // Two triangles sharing the diagonal from (x0, y0) to (x1, y1). Draws are not indexed, so the
    // two shared corners are written twice.
    void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1, const glm::vec4& color) {
        Vertex({x0, y0}, {s0, t0}, color);
        Vertex({x1, y0}, {s1, t0}, color);
        Vertex({x1, y1}, {s1, t1}, color);
        Vertex({x0, y0}, {s0, t0}, color);
        Vertex({x1, y1}, {s1, t1}, color);
        Vertex({x0, y1}, {s0, t1}, color);
    }

    // All corners sample the same atlas point, so the texture value is constant across the quad.
    // That lets solid shapes share a draw, set and pipeline with text.
    void SolidQuad(float x0, float y0, float x1, float y1, const glm::vec4& color) {
        Quad(x0, y0, x1, y1, m_white.x, m_white.y, m_white.x, m_white.y, color);
    }

    void AddRoundedRect(const core::RoundedRectData& data) {
        const float x = data.rect.x;
        const float y = data.rect.y;
        const float w = data.rect.w;
        const float h = data.rect.h;
        // Limits the radius to half the shorter side and to zero from below: a 100 by 20 rectangle
        // with radius 30 gets 10. A larger value would make the side strips negative in height.
        const float r = std::max(0.0f, std::min(0.5f * std::min(w, h), data.radius));
        // A full-height middle and two side strips between the corners. The pieces meet without
        // overlapping, because a translucent colour would blend twice wherever they did.
        SolidQuad(x + r, y, x + w - r, y + h, data.color);
        SolidQuad(x, y + r, x + r, y + h - r, data.color);
        SolidQuad(x + w - r, y + r, x + w, y + h - r, data.color);
        const glm::vec2 centres[4] = {{x + r, y + r}, {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}};
        // Start angles for top left, top right, bottom right and bottom left, in the order of
        // centres. With y pointing down, pi points left and 1.5 pi points up, so the first fan
        // sweeps from the left edge to the top edge.
        const float starts[4] = {kPi, 1.5f * kPi, 0.0f, 0.5f * kPi};
        for (int corner = 0; corner < 4; ++corner) {
            // Six wedges of 15 degrees make the 90 of one corner. With a radius of 0 they collapse
            // to points and cover nothing, though their 72 vertices are still added.
            for (int i = 0; i < 6; ++i) {
                const float a = starts[corner] + static_cast<float>(i) * kFanStep;
                const glm::vec2 c = centres[corner];
                Vertex(c, m_white, data.color);
                Vertex(c + r * glm::vec2(std::cos(a), std::sin(a)), m_white, data.color);
                Vertex(c + r * glm::vec2(std::cos(a + kFanStep), std::sin(a + kFanStep)), m_white, data.color);
            }
        }
    }

    // Start of the line beginning at byte `first`: x, or x less half the
    // line's scaled advance when centred.
    float LineStart(const core::TextData& data, std::size_t first, float scale) const {
        if (!data.centered) {
            return data.position.x;
        }
        float width = 0.0f;
        for (std::size_t i = first; i < data.text.size() && data.text[i] != '\n'; ++i) {
            width += scale * m_font.GlyphOf(data.text[i]).xAdvance;
        }
        return data.position.x - 0.5f * width;
    }

    // Pen, baselines and line starts follow the main bake's metrics, so text
    // is laid out the same at every window size; each glyph's box and texels
    // come from the bake nearest the size it covers in the output, so small
    // text is sampled from glyphs rasterised at about that size rather than
    // minified (and thinned to nothing) from the large bake. A smaller bake's
    // glyph starts on a whole output pixel, and one within half a pixel of the
    // drawn height is drawn texel for pixel: the rasteriser's own bitmap,
    // which no filtering can improve on.
    void AddText(const core::TextData& data) {
        const float scale = data.size / m_font.pixelHeight;
        const UIOverlayFrame& frame = m_batch.frame;
        // The text's height in output pixels, which picks the bake: size 24 on a canvas drawn at
        // half scale covers 12 pixels.
        const float drawnHeight = data.size * frame.scaleY;
        const FontBakeChoice bake = m_font.ChooseBake(drawnHeight);
        // Comparing addresses tells whether the choice is the main bake's own glyph table; it is
        // that bake which skips the pixel snapping below.
        const bool smaller = bake.glyphs != &m_font.glyphs;
        const bool texelForPixel = smaller && std::abs(bake.pixelHeight - drawnHeight) <= 0.5f;
        // Canvas units per bake texel. Texel for pixel at scale 0.5 this is 2, so a glyph 7 texels
        // wide spans 14 units and lands on 7 pixels again. Otherwise the bake is stretched to the
        // asked size: 24 from a 16 pixel bake gives 1.5.
        const float glyphScaleX = texelForPixel ? 1.0f / frame.scaleX : data.size / bake.pixelHeight;
        const float glyphScaleY = texelForPixel ? 1.0f / frame.scaleY : data.size / bake.pixelHeight;
        float penX = LineStart(data, 0, scale);
        float baseline = data.position.y + m_font.ascent * scale;
        for (std::size_t i = 0; i < data.text.size(); ++i) {
            const char c = data.text[i];
            if (c == '\n') {
                // The next line is measured afresh because a centred one has its own start. The
                // newline itself neither draws nor advances the pen.
                penX = LineStart(data, i + 1, scale);
                baseline += m_font.lineHeight * scale;
                continue;
            }
            const FontGlyph& g = (*bake.glyphs)[static_cast<std::size_t>(GlyphIndexOf(c))];
            const float w = glyphScaleX * g.width;
            const float h = glyphScaleY * g.height;
            // Glyphs with an empty box, such as a blank, add no vertices but still move the pen
            // below.
            if (w > 0.0f && h > 0.0f) {
                float x0 = penX + glyphScaleX * g.xOffset;
                float y0 = baseline + glyphScaleY * g.yOffset;
                if (smaller) {
                    x0 = SnapToPixel(x0, frame.scaleX, frame.drawn.x);
                    y0 = SnapToPixel(y0, frame.scaleY, frame.drawn.y);
                }
                // The far corner is the snapped start plus the unsnapped size. Texel for pixel, a
                // whole number of texels is a whole number of pixels, so that edge lands on the
                // pixel grid as well.
                Quad(x0, y0, x0 + w, y0 + h, g.uMin, g.vMin, g.uMax, g.vMax, data.color);
            }
            penX += scale * m_font.GlyphOf(c).xAdvance;
        }
    }

    // The canvas coordinate of the output pixel edge nearest a canvas coordinate.
    static float SnapToPixel(float canvas, float pixelsPerUnit, float offset) {
        // Written as a negated test so that NaN is turned away along with zero and negative
        // scales, which could not be divided by.
        if (!(pixelsPerUnit > 0.0f)) {
            return canvas;
        }
        // Rounds in output pixels, where the canvas starts at offset, then goes back to canvas
        // units. At 0.5 pixels per unit and offset 0, 101 becomes 50.5, rounds to 51 and returns
        // 102.
        return (std::round(canvas * pixelsPerUnit + offset) - offset) / pixelsPerUnit;
    }

    void AddLine(const core::LineData& data) {
        const glm::vec2 d = data.to - data.from;
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        // A line shorter than this has no usable direction, and a zero length would divide by zero
        // below. The negated test drops NaN lengths too.
        if (!(length >= 0.001f)) {
            return;
        }
        // The normal, scaled to half the thickness, pushes the ends out to both sides. From (0, 0)
        // to (10, 0) with thickness 4 it is (0, 2), so the quad spans y from -2 to 2. The ends
        // stay flush, with no caps.
        const glm::vec2 n = glm::vec2(-d.y, d.x) / length * (data.thickness * 0.5f);
        const glm::vec2 a = data.from;
        const glm::vec2 b = data.to;
        Vertex(a + n, m_white, data.color);
        Vertex(a - n, m_white, data.color);
        Vertex(b - n, m_white, data.color);
        Vertex(a + n, m_white, data.color);
        Vertex(b - n, m_white, data.color);
        Vertex(b + n, m_white, data.color);
    }

    void AddImage(const core::ImageData& data) {
        const float x1 = data.rect.x + data.rect.w;
        const float y1 = data.rect.y + data.rect.h;
        if (data.texture == 0) {
            // Bindless: slot 0 is the white fallback texture, so the quad is the tint.
            if (!m_context.bindless) {
                // The solid quad samples a point of the atlas, so the atlas set has to replace any
                // image set selected before.
                Select(m_context.fontSet);
            }
            SolidQuad(data.rect.x, data.rect.y, x1, y1, data.color);
            return;
        }
        if (!m_context.bindless) {
            // Selected before the quad is added, so that vertices gathered earlier are flushed
            // under their own set.
            Select(data.texture);
        }
        const std::size_t start = m_pending.size();
        Quad(data.rect.x, data.rect.y, x1, y1, data.uv.x, data.uv.y, data.uv.x + data.uvSize.x,
             data.uv.y + data.uvSize.y, data.color);
        if (m_context.bindless) {
            // A texture that is absent from the map, or mapped to a negative slot, falls back to
            // the atlas slot, so a negative value is never cast to a huge index.
            std::uint32_t slot = m_context.fontAtlasSlot;
            if (m_context.textureSlots != nullptr) {
                const auto found = m_context.textureSlots->find(data.texture);
                if (found != m_context.textureSlots->end() && found->second >= 0) {
                    slot = static_cast<std::uint32_t>(found->second);
                }
            }
            for (std::size_t i = start; i < m_pending.size(); ++i) {
                m_pending[i].textureSlot = slot;
            }
        } else {
            // Draws the image at once while its set is bound. The set stays current, so a
            // following image with the same texture needs no new BindSet.
            Flush();
        }
    }

    // Set 0 is ignored and leaves the current set in place. For a real change the flush has to
    // come before the BindSet operation, because pending vertices belong to the old set.
    void Select(std::uint64_t set) {
        if (set == 0 || set == m_currentSet) {
            return;
        }
        Flush();
        UIOverlayOp op;
        op.kind = UIOverlayOp::Kind::BindSet;
        op.set = set;
        m_batch.ops.push_back(op);
        m_currentSet = set;
    }

    // Moves the pending vertices into the batch as one Draw and advances the shared counter. An
    // empty list returns early, so back-to-back state changes leave no empty draws.
    void Flush() {
        if (m_pending.empty()) {
            return;
        }
        // The inner min keeps the unsigned subtraction from wrapping if the counter is already
        // past the limit. With room for 12 and 18 pending, 12 are drawn and the clear below
        // discards the other 6.
        const std::uint32_t room = kUIMaxVertices - std::min(m_vertexBase, kUIMaxVertices);
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(m_pending.size(), room));
        if (count == 0) {
            return;  // the frame is full; what is pending is dropped at the end
        }
        m_batch.vertices.insert(m_batch.vertices.end(), m_pending.begin(), m_pending.begin() + count);
        UIOverlayOp op;
        op.kind = UIOverlayOp::Kind::Draw;
        // Counted from the start of the frame's vertices, not of this batch, so it includes what
        // earlier batches with the same counter added.
        op.firstVertex = m_vertexBase;
        op.vertexCount = count;
        m_batch.ops.push_back(op);
        m_vertexBase += count;
        m_pending.clear();
    }

    void ApplyClip() {
        UIOverlayOp op;
        op.kind = UIOverlayOp::Kind::SetScissor;
        op.scissor = ClipToScissor(m_clip.Top(), m_batch.frame, m_context.outputWidth, m_context.outputHeight,
                                   m_context.preRotation);
        m_batch.ops.push_back(op);
    }

    const UIOverlayContext& m_context;
    const Font& m_font;
    UIOverlayBatch& m_batch;
    // The caller's counter, held by reference so that the next batch starts where this one ended.
    std::uint32_t& m_vertexBase;
    glm::vec2 m_white;
    // The set that replay will have bound at this point in the operations. It matters in legacy
    // mode alone, as Select is not called in bindless mode.
    std::uint64_t m_currentSet = 0;
    UIClipStack m_clip;
    std::vector<UIVertex> m_pending;
};

// PreRotateUIRect for both kinds of rectangle: the viewport (float pixels)
// and the scissor (integer pixels) turn by the same rule.
template <typename Rect, typename Number>
Rect PreRotated(const Rect& r, std::uint32_t preRotation, Number outputWidth, Number outputHeight) {
    // Width and height are those of the output before turning. On 1920 by 1080, {100, 200, 300,
    // 50} becomes {830, 100, 50, 300} for 1, {1520, 830, 300, 50} for 2 and {200, 1520, 50, 300}
    // for 3. Any other value leaves the rectangle unturned.
    switch (preRotation) {
        case 1:
            return {outputHeight - (r.y + r.height), r.x, r.height, r.width};
        case 2:
            return {outputWidth - (r.x + r.width), outputHeight - (r.y + r.height), r.width, r.height};
        case 3:
            return {r.y, outputWidth - (r.x + r.width), r.height, r.width};
        default:
            return r;
    }
}

}  // namespace

// Finds the largest centred area with the canvas's aspect ratio inside the target, and the scale
// from canvas units to output pixels. Native lists use the output itself as canvas and ignore the
// viewport, so their scale is 1 and no bars appear.
UIOverlayFrame ComputeUIOverlayFrame(bool nativePixels, const UIViewportRect& viewport, float outputWidth,
                                     float outputHeight) {
    UIOverlayFrame frame;
    UIViewportRect target{0.0f, 0.0f, outputWidth, outputHeight};
    if (nativePixels) {
        frame.canvasWidth = outputWidth;
        frame.canvasHeight = outputHeight;
    } else {
        frame.canvasWidth = kVirtualCanvasWidth;
        frame.canvasHeight = kVirtualCanvasHeight;
        // A viewport of one pixel or less in either direction counts as not set, and the whole
        // output is used instead.
        if (viewport.width > 1.0f && viewport.height > 1.0f) {
            target = viewport;
        }
    }
    // The fallbacks keep a zero-height output, such as a minimised window, from dividing by zero.
    // An unknown target takes the canvas aspect, so neither branch below moves it.
    const float canvasAspect = frame.canvasHeight != 0.0f ? frame.canvasWidth / frame.canvasHeight : 1.7777778f;
    const float targetAspect = target.height != 0.0f ? target.width / target.height : canvasAspect;
    frame.drawn = target;
    // A target that is too wide gets bars left and right: 2560 by 1080 draws 1920 wide at x = 320.
    // One too tall gets them above and below: 1920 by 1200 draws 1080 high at y = 60.
    if (targetAspect > canvasAspect) {
        frame.drawn.width = target.height * canvasAspect;
        frame.drawn.x = target.x + (target.width - frame.drawn.width) * 0.5f;
    } else if (targetAspect < canvasAspect) {
        frame.drawn.height = target.width / canvasAspect;
        frame.drawn.y = target.y + (target.height - frame.drawn.height) * 0.5f;
    }
    frame.scaleX = frame.canvasWidth != 0.0f ? frame.drawn.width / frame.canvasWidth : 1.0f;
    frame.scaleY = frame.canvasHeight != 0.0f ? frame.drawn.height / frame.canvasHeight : 1.0f;
    return frame;
}

UIViewportRect PreRotateUIRect(const UIViewportRect& r, std::uint32_t preRotation, float outputWidth,
                               float outputHeight) {
    return PreRotated(r, preRotation, outputWidth, outputHeight);
}

// The sums here are plain 32-bit, so rectangles should be clamped to the output first, as
// ClipToScissor and BuildUIOverlay do.
UIIntRect PreRotateUIRect(const UIIntRect& r, std::uint32_t preRotation, std::int32_t outputWidth,
                          std::int32_t outputHeight) {
    return PreRotated(r, preRotation, outputWidth, outputHeight);
}

// Cuts the rectangle to the output, since Vulkan rejects scissors with negative offsets. On a 1920
// wide output, x = -10 with width 50 becomes x = 0 with width 40, and x = 2000 becomes an empty
// scissor at 1920.
UIIntRect ClampScissor(const UIIntRect& rect, std::int32_t outputWidth, std::int32_t outputHeight) {
    const std::int64_t width = std::max(outputWidth, 0);
    const std::int64_t height = std::max(outputHeight, 0);
    const std::int64_t left = std::clamp<std::int64_t>(rect.x, 0, width);
    const std::int64_t top = std::clamp<std::int64_t>(rect.y, 0, height);
    // Added in 64 bits because x + width may exceed 32. Clamping from left upwards keeps the
    // resulting width from going negative.
    const std::int64_t right = std::clamp<std::int64_t>(std::int64_t{rect.x} + std::max(rect.width, 0), left, width);
    const std::int64_t bottom = std::clamp<std::int64_t>(std::int64_t{rect.y} + std::max(rect.height, 0), top, height);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

void UIClipStack::Reset(std::int32_t canvasWidth, std::int32_t canvasHeight) {
    m_entries.clear();
    m_entries.push_back({0, 0, canvasWidth, canvasHeight});
}

void UIClipStack::Push(const core::DrawRect& rect, bool replace) {
    // A replacing clip ignores its parent and may reach outside it. Its size is stored as given,
    // and a negative one is treated as empty later in ClampScissor.
    if (replace) {
        m_entries.push_back({Trunc(rect.x), Trunc(rect.y), Trunc(rect.w), Trunc(rect.h)});
        return;
    }
    const UIIntRect top = Top();
    const std::int64_t left = std::max<std::int64_t>(Trunc(rect.x), top.x);
    const std::int64_t upper = std::max<std::int64_t>(Trunc(rect.y), top.y);
    // Truncates the far edge, not the width, so that edge is not cut short: x = 10.6 with width
    // 5.6 ends at 16, while truncating both parts would end at 15.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{top.x} + top.width, Trunc(rect.x + rect.w));
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{top.y} + top.height, Trunc(rect.y + rect.h));
    // Clips that do not meet give size zero: a clip from 150 to 170 inside one ending at 100 has
    // right below left, so its width is 0 and nothing draws until it is popped.
    m_entries.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(upper),
                         static_cast<std::int32_t>(right > left ? right - left : 0),
                         static_cast<std::int32_t>(bottom > upper ? bottom - upper : 0)});
}

void UIClipStack::Pop() {
    // The bottom entry stays, so surplus pops cannot empty the stack and leave the clip without a
    // value.
    if (m_entries.size() >= 2) {
        m_entries.pop_back();
    }
}

UIIntRect ClipToScissor(const UIIntRect& clip, const UIOverlayFrame& frame, std::int32_t outputWidth,
                        std::int32_t outputHeight, std::uint32_t preRotation) {
    // Scales the clip and moves it to where the canvas is drawn. For a 960 by 600 output the scale
    // is 0.5 and the canvas starts at y = 30, so {100, 100, 200, 50} becomes {50, 80, 100, 25}.
    const UIIntRect scaled{Trunc(static_cast<float>(clip.x) * frame.scaleX + frame.drawn.x),
                           Trunc(static_cast<float>(clip.y) * frame.scaleY + frame.drawn.y),
                           Trunc(static_cast<float>(clip.width) * frame.scaleX),
                           Trunc(static_cast<float>(clip.height) * frame.scaleY)};
    // Clamping comes first because the output size is that of the unturned image; after a quarter
    // turn width and height would be swapped.
    return PreRotateUIRect(ClampScissor(scaled, outputWidth, outputHeight), preRotation, outputWidth, outputHeight);
}

// Advances vertexBase by the number of vertices it adds. The caller sets it to the start of the
// frame's vertices and passes it on unchanged between lists.
UIOverlayBatch BuildUIOverlay(const std::vector<core::DrawCommand>& commands, bool nativePixels,
                              const UIViewportRect& viewport, const UIOverlayContext& context,
                              std::uint32_t& vertexBase) {
    UIOverlayBatch batch;
    const auto outputWidth = static_cast<float>(context.outputWidth);
    const auto outputHeight = static_cast<float>(context.outputHeight);
    batch.frame = ComputeUIOverlayFrame(nativePixels, viewport, outputWidth, outputHeight);
    // The canvas size, not the output's, because the vertices stay in canvas units.
    batch.push.screenSize[0] = batch.frame.canvasWidth;
    batch.push.screenSize[1] = batch.frame.canvasHeight;
    batch.push.fontAtlasSlot = context.fontAtlasSlot;
    batch.push.preRotation = context.preRotation;
    batch.viewport = PreRotateUIRect(batch.frame.drawn, context.preRotation, outputWidth, outputHeight);
    // The starting scissor covers the drawn area, so shapes reaching past the canvas stay out of
    // the bars even before the first clip command.
    const UIIntRect drawn{Trunc(batch.frame.drawn.x), Trunc(batch.frame.drawn.y), Trunc(batch.frame.drawn.width),
                          Trunc(batch.frame.drawn.height)};
    batch.scissor = PreRotateUIRect(ClampScissor(drawn, context.outputWidth, context.outputHeight), context.preRotation,
                                    context.outputWidth, context.outputHeight);
    // Has to be read before the builder runs, as that moves the counter on.
    batch.firstVertex = vertexBase;
    // Solid shapes sample the font atlas as well, so without a loaded font nothing can be drawn.
    // The batch still carries its frame, viewport, scissor and push data, with no operations.
    if (context.font == nullptr || !context.font->loaded) {
        return batch;
    }
    OverlayBuilder(context, batch, vertexBase).Build(commands);
    return batch;
}

}  // namespace kavo::rhi

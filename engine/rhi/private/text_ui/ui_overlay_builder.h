#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/core/render/draw_command.h"

namespace kavo::rhi {

class Font;

/// One vertex of the UI pipeline (binding 0, stride 36).
struct UIVertex {
    glm::vec2 position{};           // canvas coordinates, y down
    glm::vec2 texCoord{};           // atlas or texture coordinates
    glm::vec4 color{};              // RGBA; colour channels sRGB-encoded, alpha linear
    std::uint32_t textureSlot = 0;  // bindless slot sampled (0 in the legacy mode)
};
static_assert(sizeof(UIVertex) == 36);

/// The UI shaders' PushConstants block, vertex and fragment stages.
struct UIPushConstants {
    float screenSize[2] = {0.0f, 0.0f};  // canvas width and height
    std::uint32_t fontAtlasSlot = 0;     // ignored by the legacy shaders
    std::uint32_t preRotation = 0;       // quarter turns of the swap chain's surface transform
};
static_assert(sizeof(UIPushConstants) == 16);

/// Most UI vertices drawn in one frame, all submissions together.
inline constexpr std::uint32_t kUIMaxVertices = 0x40000;
/// Bytes of one frame's UI vertices.
inline constexpr std::uint64_t kUIVertexBytesPerFrame = 0x900000;
static_assert(kUIVertexBytesPerFrame == std::uint64_t{kUIMaxVertices} * sizeof(UIVertex));

/// A float rectangle in output pixels.
struct UIViewportRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

/// An integer rectangle: a clip entry in canvas units, or a scissor in output pixels.
struct UIIntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// Where one submission's canvas lands in the output.
struct UIOverlayFrame {
    float canvasWidth = 0.0f;
    float canvasHeight = 0.0f;
    UIViewportRect drawn;  // the letterboxed rectangle, output pixels
    float scaleX = 1.0f;   // output pixels per canvas unit
    float scaleY = 1.0f;
};

/// The canvas and its letterbox: native pixels use the output as canvas and
/// target; otherwise the 1920x1080 canvas is fitted, centred at its aspect,
/// into the viewport (when wider and taller than 1) or the whole output.
[[nodiscard]] UIOverlayFrame ComputeUIOverlayFrame(bool nativePixels, const UIViewportRect& viewport, float outputWidth,
                                                   float outputHeight);

/// Maps a rectangle of the upright output (outputWidth x outputHeight) into a
/// swap-chain image presented with preRotation quarter turns (0 unchanged).
[[nodiscard]] UIViewportRect PreRotateUIRect(const UIViewportRect& rect, std::uint32_t preRotation, float outputWidth,
                                             float outputHeight);
[[nodiscard]] UIIntRect PreRotateUIRect(const UIIntRect& rect, std::uint32_t preRotation, std::int32_t outputWidth,
                                        std::int32_t outputHeight);

/// A scissor the device accepts: the rectangle cut to the output, never
/// negative in offset or size.
[[nodiscard]] UIIntRect ClampScissor(const UIIntRect& rect, std::int32_t outputWidth, std::int32_t outputHeight);

/// The clip stack of one submission, in canvas units. The bottom entry (the
/// whole canvas) is never popped.
class UIClipStack {
public:
    void Reset(std::int32_t canvasWidth, std::int32_t canvasHeight);
    /// replace pushes the truncated rect as given; otherwise its intersection
    /// with the top entry (zero width or height when empty).
    void Push(const core::DrawRect& rect, bool replace);
    /// Pops unless only the bottom entry is left.
    void Pop();
    [[nodiscard]] const UIIntRect& Top() const { return m_entries.back(); }
    [[nodiscard]] std::size_t Depth() const { return m_entries.size(); }

private:
    std::vector<UIIntRect> m_entries{UIIntRect{}};
};

/// A clip entry as an output-pixel scissor: scaled and offset by the
/// letterbox, truncated, clamped to the output, then pre-rotated.
[[nodiscard]] UIIntRect ClipToScissor(const UIIntRect& clip, const UIOverlayFrame& frame, std::int32_t outputWidth,
                                      std::int32_t outputHeight, std::uint32_t preRotation);

/// One recorded step of a submission, in order.
struct UIOverlayOp {
    enum class Kind : std::uint8_t { Draw, BindSet, SetScissor };
    Kind kind = Kind::Draw;
    std::uint32_t firstVertex = 0;  // Draw
    std::uint32_t vertexCount = 0;  // Draw
    std::uint64_t set = 0;          // BindSet: descriptor-set handle, bound as set 0
    UIIntRect scissor;              // SetScissor, output pixels
};

/// What the overlay draws with; handles are descriptor sets as 64-bit values.
struct UIOverlayContext {
    const Font* font = nullptr;  // must be loaded
    bool bindless = false;
    std::uint32_t fontAtlasSlot = 0;
    std::uint64_t fontSet = 0;  // legacy mode: the atlas set, current at the start
    const std::unordered_map<std::uint64_t, std::int32_t>* textureSlots = nullptr;  // bindless: set -> slot
    std::uint32_t preRotation = 0;
    std::int32_t outputWidth = 0;  // the upright output extent, pixels
    std::int32_t outputHeight = 0;
};

/// Everything one submission records: its letterbox, push constants,
/// viewport and first scissor, the vertices to place at firstVertex, and the
/// draws, set changes and scissor changes in order.
struct UIOverlayBatch {
    UIOverlayFrame frame;
    UIPushConstants push;
    UIViewportRect viewport;  // pre-rotated
    UIIntRect scissor;        // pre-rotated, clamped
    std::uint32_t firstVertex = 0;
    std::vector<UIVertex> vertices;
    std::vector<UIOverlayOp> ops;
};

/// Turns one draw list into vertices and recorded steps. vertexBase is the
/// frame's running count of placed vertices and grows by what this
/// submission places; vertices past kUIMaxVertices are dropped.
[[nodiscard]] UIOverlayBatch BuildUIOverlay(const std::vector<core::DrawCommand>& commands, bool nativePixels,
                                            const UIViewportRect& viewport, const UIOverlayContext& context,
                                            std::uint32_t& vertexBase);

}  // namespace kavo::rhi

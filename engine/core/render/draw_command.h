#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace kavo::core {

/// Kind byte of a 2D draw command. Values are stable: the overlay switches on
/// them, and a byte above PopClip draws nothing.
enum class DrawCommandKind : std::uint8_t {
    FilledRect = 0,
    RoundedRect = 1,
    Text = 2,
    Line = 3,
    Triangles = 4,
    Image = 5,
    PushClip = 6,
    PopClip = 7,
};

/// An axis-aligned rectangle in canvas units: top-left corner, width, height.
struct DrawRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

/// Colours are RGBA floats 0..1, not premultiplied.
struct FilledRectData {
    DrawRect rect;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct RoundedRectData {
    DrawRect rect;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float radius = 0.0f;  // canvas units; clamped to half the smaller side when drawn
};

struct TextData {
    std::string text;      // one byte per character; byte 10 starts a new line
    glm::vec2 position{};  // x: line start, or line centre when centred; y: top of the first line
    float size = 0.0f;     // pixel height the glyphs are scaled to
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    bool centered = false;
};

struct LineData {
    glm::vec2 from{};
    glm::vec2 to{};
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float thickness = 1.0f;
};

struct TrianglesData {
    std::vector<glm::vec2> points;  // every three consecutive points form one triangle
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct ImageData {
    DrawRect rect;
    std::uint64_t texture = 0;  // the renderer's descriptor-set handle of the texture; 0 = none
    glm::vec2 uv{0.0f, 0.0f};   // uv origin
    glm::vec2 uvSize{1.0f, 1.0f};
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};  // tint
};

struct PushClipData {
    DrawRect rect;
    bool replace = false;  // true: the rect as given; false: intersected with the current clip
};

struct PopClipData {};

/// The payload alternatives, numbered like DrawCommandKind.
using DrawPayload = std::variant<FilledRectData, RoundedRectData, TextData, LineData, TrianglesData, ImageData,
                                 PushClipData, PopClipData>;

/// One command of the 2D draw format shared by the user interface (which
/// builds lists of them) and the renderer's overlay (which draws them in
/// order). The payload alternative always equals the kind; the constructors
/// set both together. Move-only in practice: text and points move with it.
struct DrawCommand {
    DrawCommandKind kind = DrawCommandKind::FilledRect;
    DrawPayload payload{FilledRectData{}};

    DrawCommand() = default;
    template <typename Data>
    explicit DrawCommand(Data data) : payload(std::in_place_type<Data>, std::move(data)) {
        kind = static_cast<DrawCommandKind>(payload.index());
    }
};

}  // namespace kavo::core

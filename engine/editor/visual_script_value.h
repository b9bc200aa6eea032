#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

namespace kavo::editor {

/// A tagged value that flows between visual-script nodes. Only the member the
/// tag names is meaningful.
struct VisualScriptValue {
    enum Tag : std::uint8_t { Float = 0, Bool = 1, Vec3 = 2, Vec4 = 3, String = 4, U64 = 5, Empty = 255 };

    std::uint8_t tag = Empty;
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // Float uses f[0], Vec3 f[0..2], Vec4 all four
    bool b = false;
    /// A string's text, shared: values are copied at every link and variable,
    /// and a long constant must not be copied with them.
    std::shared_ptr<const std::string> s;
    std::uint64_t u = 0;

    [[nodiscard]] static VisualScriptValue MakeFloat(float value);
    [[nodiscard]] static VisualScriptValue MakeBool(bool value);
    [[nodiscard]] static VisualScriptValue MakeVec3(glm::vec3 value);
    [[nodiscard]] static VisualScriptValue MakeVec4(float x, float y, float z, float w);
    [[nodiscard]] static VisualScriptValue MakeString(std::string value);

    /// The string's text; "" when there is none.
    [[nodiscard]] const std::string& GetString() const;
    /// Float as is, bool 1 or 0, anything else 0.
    [[nodiscard]] float ToFloat() const;
    /// Bool as is, a float that is not 0, anything else false.
    [[nodiscard]] bool ToBool() const;
    /// Vec3 as is, a float f as (f, f, f), anything else (0, 0, 0).
    [[nodiscard]] glm::vec3 ToVec3() const;
};

}  // namespace kavo::editor

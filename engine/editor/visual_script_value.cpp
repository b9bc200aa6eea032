/*
 * Builds tagged values for script nodes and reads them back leniently. Each maker starts from an
 * Empty value and fills in the tag and its matching member, leaving the rest at their defaults.
 * The numeric readers check the tag first, so an unsuited type yields a neutral value, not an
 * error.
 */
#include "engine/editor/visual_script_value.h"

#include <utility>

namespace kavo::editor {

VisualScriptValue VisualScriptValue::MakeFloat(float value) {
    VisualScriptValue v;
    v.tag = Float;
    v.f[0] = value;
    return v;
}

VisualScriptValue VisualScriptValue::MakeBool(bool value) {
    VisualScriptValue v;
    v.tag = Bool;
    v.b = value;
    return v;
}

VisualScriptValue VisualScriptValue::MakeVec3(glm::vec3 value) {
    VisualScriptValue v;
    v.tag = Vec3;
    v.f[0] = value.x;
    v.f[1] = value.y;
    v.f[2] = value.z;
    return v;
}

VisualScriptValue VisualScriptValue::MakeVec4(float x, float y, float z, float w) {
    VisualScriptValue v;
    v.tag = Vec4;
    v.f[0] = x;
    v.f[1] = y;
    v.f[2] = z;
    v.f[3] = w;
    return v;
}

VisualScriptValue VisualScriptValue::MakeString(std::string value) {
    VisualScriptValue v;
    v.tag = String;
    // Copies of the value share this one allocation, and const keeps any holder from changing text
    // the others see.
    v.s = std::make_shared<const std::string>(std::move(value));
    return v;
}

const std::string& VisualScriptValue::GetString() const {
    // Static, so the returned reference outlives the call.
    static const std::string kEmpty;
    return s ? *s : kEmpty;
}

float VisualScriptValue::ToFloat() const {
    if (tag == Float) {
        return f[0];
    }
    if (tag == Bool) {
        return b ? 1.0f : 0.0f;
    }
    return 0.0f;
}

bool VisualScriptValue::ToBool() const {
    if (tag == Bool) {
        return b;
    }
    if (tag == Float) {
        // NaN compares unequal to 0 and so reads as true.
        return f[0] != 0.0f;
    }
    return false;
}

glm::vec3 VisualScriptValue::ToVec3() const {
    if (tag == Vec3) {
        return {f[0], f[1], f[2]};
    }
    if (tag == Float) {
        return glm::vec3(f[0]);
    }
    return glm::vec3(0.0f);
}

}  // namespace kavo::editor

#pragma once

#include <cstdint>

namespace kavo::editor {

/// The node kinds the runtime gives a meaning to (a graph's kind table holds
/// one per node; any other value does nothing and evaluates to float 0).
enum VisualScriptNodeKind : std::uint8_t {
    kTickEvent = 0,
    kBranch = 6,
    kForLoop = 7,
    kSequence = 8,
    kPrintLog = 9,
    kSetPosition = 10,
    kGetPosition = 11,
    kTranslate = 12,
    kSpawnEntity = 14,
    kDestroyEntity = 15,
    kSetVariable = 16,
    kGetVariable = 17,
    kAdd = 18,
    kSubtract = 19,
    kMultiply = 20,
    kDivide = 21,
    kRandomRange = 25,
    kGreater = 26,
    kLess = 27,
    kEqual = 28,
    kAnd = 29,
    kOr = 30,
    kNot = 31,
    kFloatConstant = 32,
    kBoolConstant = 33,
    kVec3Constant = 34,
    kStringConstant = 35,
};

/// Whether a kind is an event (0 to 5): executed, it continues through output 0.
[[nodiscard]] constexpr bool IsVisualScriptEvent(std::uint8_t kind) { return kind <= 5; }

/// How many inputs (0, then 1) a kind reads when it is evaluated as data.
[[nodiscard]] constexpr std::uint32_t VisualScriptDataInputCount(std::uint8_t kind) {
    if ((kind >= kAdd && kind <= kDivide) || (kind >= kRandomRange && kind <= kOr)) {
        return 2;
    }
    return kind == kNot ? 1 : 0;
}

}  // namespace kavo::editor

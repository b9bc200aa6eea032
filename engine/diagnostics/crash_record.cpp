/*
 * Turns a CrashInfo into the text log and the JSON record of a crash, and escapes strings for
 * JSON. Both formatters write through a FixedText over the caller's buffer and ask about overflow
 * once, after the last append, so a result is either whole or given as length 0. The escaping rule
 * takes its output as a callable, which lets the allocating function and the fixed-buffer one
 * share it.
 */
#include "engine/diagnostics/crash_record.h"

#include <string_view>

#include "engine/diagnostics/private/fixed_text.h"

namespace kavo::diagnostics {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// One rule for both the allocating and the fixed-buffer writer.
template <typename Sink>
void EscapeInto(std::string_view text, Sink&& push) {
    for (const char c : text) {
        // Where plain char is signed, bytes from 0x80 up are negative and would pass the test for
        // values below 0x20; the unsigned copy keeps UTF-8 text out of the escape branch.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\t': push('\\'), push('t'); break;
            case '\n': push('\\'), push('n'); break;
            case '\r': push('\\'), push('r'); break;
            case '"': push('\\'), push('"'); break;
            case '\\': push('\\'), push('\\'); break;
            default:
                if (byte < 0x20) {
                    push('\\'), push('u'), push('0'), push('0');
                    // The high four bits give the first digit and the low four the second: byte
                    // 0x1B ends as 1 then b, after the two zeros.
                    push("0123456789abcdef"[byte >> 4]), push("0123456789abcdef"[byte & 0xF]);
                } else {
                    push(c);
                }
        }
    }
}

// The key is written without escaping, so it must be a literal that needs none; only the value
// goes through EscapeInto.
void AppendStringMember(FixedText& text, std::string_view key, const std::string& value) {
    text.Push('"');
    text.Append(key);
    text.Append("\":\"");
    EscapeInto(value, [&](char c) { text.Push(c); });
    text.Push('"');
}

}  // namespace

std::string EscapeJsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    EscapeInto(text, [&](char c) { out.push_back(c); });
    return out;
}

std::size_t FormatCrashLog(const CrashInfo& info, char* out, std::size_t capacity) {
    FixedText text(out, capacity);
    text.Append("=== KAVOENGINE CRASH REPORT ===\n");
    text.Append("Exception: ");
    text.Append(info.exceptionType);
    text.Append("\nAddress:   0x");
    text.AppendHex(info.exceptionAddress);
    text.Append("\nThread:    ");
    text.AppendDecimal(info.threadID);
    text.Append("\nRAM:       ");
    // Whole division drops the remainder: 1572864 bytes, one and a half MiB, print as 1.
    text.AppendDecimal(info.availableRAM / kMiB);
    text.Append(" MB available / ");
    text.AppendDecimal(info.totalRAM / kMiB);
    text.Append(" MB total\n");
    text.Append("===================================\n");
    return text.Overflowed() ? 0 : text.Length();
}

std::size_t FormatCrashJson(const CrashInfo& info, char* out, std::size_t capacity) {
    FixedText text(out, capacity);
    text.Push('{');
    AppendStringMember(text, "exceptionType", info.exceptionType);
    text.Push(',');
    AppendStringMember(text, "message", info.message);
    text.Push(',');
    AppendStringMember(text, "callstack", info.callstack);
    text.Push(',');
    AppendStringMember(text, "logTail", info.logTail);
    text.Append(",\"exceptionAddress\":\"0x");
    text.AppendHex(info.exceptionAddress, 16);
    text.Append("\",\"threadID\":");
    text.AppendDecimal(info.threadID);
    text.Push(',');
    AppendStringMember(text, "osVersion", info.osVersion);
    text.Push(',');
    AppendStringMember(text, "gpuName", info.gpuName);
    text.Push(',');
    AppendStringMember(text, "engineVersion", info.engineVersion);
    text.Append(",\"totalRAM\":");
    text.AppendDecimal(info.totalRAM);
    text.Append(",\"availableRAM\":");
    text.AppendDecimal(info.availableRAM);
    text.Append(",\"stackFingerprint\":");
    text.AppendDecimal(info.stackFingerprint);
    text.Push('}');
    return text.Overflowed() ? 0 : text.Length();
}

}  // namespace kavo::diagnostics

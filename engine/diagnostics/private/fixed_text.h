#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavo::diagnostics {

/// Text built in a caller's fixed buffer: what a crash handler uses instead
/// of strings and streams, which may allocate. Text past the capacity is
/// dropped and remembered in `Overflowed`.
class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity) : m_data(buffer), m_capacity(capacity) {}

    void Append(std::string_view text) {
        for (char c : text) {
            Push(c);
        }
    }
    void Push(char c) {
        if (m_length < m_capacity) {
            m_data[m_length++] = c;
        } else {
            m_overflowed = true;
        }
    }
    /// Decimal digits, no sign.
    void AppendDecimal(std::uint64_t value) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            Push(digits[--n]);
        }
    }
    /// Lower-case hexadecimal digits, at least `minDigits` of them (zero-padded).
    void AppendHex(std::uint64_t value, int minDigits = 1) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int pad = n; pad < minDigits; ++pad) {
            Push('0');
        }
        while (n > 0) {
            Push(digits[--n]);
        }
    }
    /// Two decimal digits with a leading zero (dates and times).
    void AppendTwoDigits(unsigned value) {
        Push(static_cast<char>('0' + (value / 10) % 10));
        Push(static_cast<char>('0' + value % 10));
    }

    /// Ends the text with a NUL inside the capacity (dropping the last byte if
    /// needed), for system calls that take a path.
    const char* CString() {
        if (m_capacity == 0) {
            return "";
        }
        if (m_length >= m_capacity) {
            m_overflowed = true;
            m_length = m_capacity - 1;
        }
        m_data[m_length] = '\0';
        return m_data;
    }

    [[nodiscard]] std::string_view View() const { return {m_data, m_length}; }
    [[nodiscard]] std::size_t Length() const { return m_length; }
    [[nodiscard]] bool Overflowed() const { return m_overflowed; }
    void Truncate(std::size_t length) {
        if (length < m_length) {
            m_length = length;
        }
    }

private:
    char* m_data;
    std::size_t m_capacity;
    std::size_t m_length = 0;
    bool m_overflowed = false;
};

}  // namespace kavo::diagnostics

#pragma once

#include <string>
#include <vector>

#include "engine/core/log.h"

namespace kavo::test {

/// Records every log line through a listener while alive. Starts logging into
/// a temporary directory when no logger exists, so log calls are not dropped.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        core::LogLevel level;
        std::string category;
        std::string message;
    };

    [[nodiscard]] const std::vector<Line>& Lines() const { return m_lines; }
    /// The lines of one category, in order: what a reader logged, without the
    /// lines of whatever else ran.
    [[nodiscard]] std::vector<Line> LinesIn(const std::string& category) const;
    /// True when some message equals the text exactly.
    [[nodiscard]] bool Has(const std::string& message) const;
    /// True when some message contains the text.
    [[nodiscard]] bool Contains(const std::string& fragment) const;
    void Clear() { m_lines.clear(); }

private:
    static void OnLine(core::LogLevel level, const char* category, const std::string& message, void* self);
    std::vector<Line> m_lines;
    bool m_startedLogging = false;
    std::string m_dir;
};

}  // namespace kavo::test

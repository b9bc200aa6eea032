/*
 * Collects the log lines written while the object lives, so a test can search them. The
 * constructor starts logging in a temporary folder if none is active and registers OnLine(), which
 * finds its object again through the user pointer; the destructor undoes both.
 */
#include "tests/common/log_capture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace kavo::test {

LogCapture::LogCapture() {
    if (!core::IsLoggingActive()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavo_log_XXXXXX").string();
        // mkdtemp() replaces the X's in place, so `pattern` then holds the real folder's name.
        if (mkdtemp(pattern.data()) != nullptr && core::InitLogging(pattern)) {
            m_dir = pattern;
            m_startedLogging = true;
        }
    }
    // The listener keeps this object's address, so the object must stay where it is until the
    // destructor removes the entry.
    core::GetLogListeners().push_back({reinterpret_cast<std::uintptr_t>(this), &LogCapture::OnLine, this});
}

LogCapture::~LogCapture() {
    auto& listeners = core::GetLogListeners();
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [this](const core::LogListener& l) { return l.userData == this; }),
                    listeners.end());
    // Logging that was already active is left running for whoever started it.
    if (m_startedLogging) {
        core::ShutdownLogging();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

void LogCapture::OnLine(core::LogLevel level, const char* category, const std::string& message, void* self) {
    static_cast<LogCapture*>(self)->m_lines.push_back({level, category, message});
}

std::vector<LogCapture::Line> LogCapture::LinesIn(const std::string& category) const {
    std::vector<Line> lines;
    std::copy_if(m_lines.begin(), m_lines.end(), std::back_inserter(lines),
                 [&](const Line& l) { return l.category == category; });
    return lines;
}

bool LogCapture::Has(const std::string& message) const {
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& l) { return l.message == message; });
}

// For the message "loaded 3 files", Contains("loaded") is true while Has("loaded") is false.
bool LogCapture::Contains(const std::string& fragment) const {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const Line& l) { return l.message.find(fragment) != std::string::npos; });
}

}  // namespace kavo::test

#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kavo::test {

/// Sets an environment variable for the object's lifetime and restores the
/// previous value (or its absence) afterwards. Tests that open projects in
/// process point XDG_DATA_HOME into their own temporary folder with it, so
/// the recent-projects file never lands in the real home folder.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) {
            m_previous = old;
        }
        ::setenv(m_name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_previous) {
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace kavo::test

#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/app/engine.h"

namespace kavo::app::test_support {

/// An engine brought up in this process from the command line `args`
/// (argv[0] first) and shut down at the end. Initialize keeps pointers into
/// the arguments, so they live as long as the engine.
class InProcessEngine {
public:
    explicit InProcessEngine(std::vector<std::string> args) : m_args(std::move(args)) {
        for (std::string& a : m_args) {
            m_argv.push_back(a.data());
        }
        m_ok = m_engine.Initialize(static_cast<int>(m_argv.size()), m_argv.data());
    }
    ~InProcessEngine() {
        if (m_ok) {
            m_engine.Shutdown();
        }
    }
    InProcessEngine(const InProcessEngine&) = delete;
    InProcessEngine& operator=(const InProcessEngine&) = delete;

    [[nodiscard]] bool Ok() const { return m_ok; }
    Engine& Get() { return m_engine; }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
    Engine m_engine;
    bool m_ok = false;
};

}  // namespace kavo::app::test_support

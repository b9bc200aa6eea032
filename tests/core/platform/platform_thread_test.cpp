/*
 * Checks how a thread name is applied, shortened or ignored, by reading back what the system holds
 * for the thread afterwards.
 */
#include "engine/core/platform/platform_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

namespace kavo::pal {
namespace {

// Works on a short-lived thread so the test runner keeps its own name. "before" is set first, so a
// rejected name shows up as that text; join makes result ready to return.
std::string NameAfter(const std::string& name) {
    std::string result;
    std::thread([&] {
        pthread_setname_np(pthread_self(), "before");
        SetCurrentThreadName(name);
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        result = buffer;
    }).join();
    return result;
}

TEST(PlatformThreadTest, NamesTheCallingThread) {
    // "Arbeiter-" takes 9 bytes and each following letter 2, so three of them fill 9 + 6 = 15 and
    // the fourth is dropped.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"MainThread", "MainThread"},
        {"Worker 12", "Worker 12"},
        {"", "before"},                                                                      // empty: unchanged
        {std::string("bad\xff"), "before"},                                                  // invalid UTF-8: unchanged
        {std::string("a\xc0\xaf") + "b", "before"},                                          // overlong form: unchanged
        {"ThisNameIsFarTooLong", "ThisNameIsFarTo"},                                         // 15 bytes kept
        {"Arbeiter-\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "Arbeiter-\xc3\xa4\xc3\xa4\xc3\xa4"},  // cut between characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameAfter(c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kavo::pal

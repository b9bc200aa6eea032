// The shutdown handler against calls that would block for good: a
// termination signal ends them (the handler does not restart them), so
// start-up can wind down instead of waiting forever.
#include "engine/app/startup/shutdown_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

using namespace std::chrono_literals;

// The child opens a pipe that no one ever opens for writing: without a
// signal that open never returns. SIGTERM must make it fail with EINTR and
// leave the shutdown signal set.
TEST(ShutdownSignalTest, ATermSignalEndsAnOpenThatWouldBlockForGood) {
    test::TempDir dir;
    const std::string pipePath = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstallShutdownSignalHandlers();
        const char byte = 1;
        (void)::write(ready[1], &byte, 1);
        const int fd = ::open(pipePath.c_str(), O_RDONLY);
        ::_exit(fd < 0 && errno == EINTR && IsShutdownSignalled() ? 0 : 3);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(200ms);  // the child is in its open by now
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            std::this_thread::sleep_for(20ms);
        }
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the open went on after SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}


// The first signal only asks for a shutdown (the process goes on winding
// down, however long that takes); a second one, of any of the three kinds,
// ends the process at once with 128 plus its number.
TEST(ShutdownSignalTest, ASecondSignalEndsTheProcessAtOnce) {
    for (const int second : {SIGTERM, SIGINT, SIGHUP}) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            InstallShutdownSignalHandlers();
            const char byte = 1;
            (void)::write(ready[1], &byte, 1);
            // A teardown that never ends: it reports the first signal, then waits on.
            while (!IsShutdownSignalled()) {
                ::usleep(1000);
            }
            (void)::write(ready[1], &byte, 1);
            for (;;) {
                ::usleep(1000);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the first signal was seen and the child went on";
        ::close(ready[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "one signal does not end the process";
        ASSERT_EQ(::kill(pid, second), 0);
        pid_t done = 0;
        for (int i = 0; i < 500 && done == 0; ++i) {
            done = ::waitpid(pid, &status, WNOHANG);
            if (done == 0) {
                std::this_thread::sleep_for(20ms);
            }
        }
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the second signal " << second << " did not end the process";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + second);
    }
}

}  // namespace
}  // namespace kavo::app

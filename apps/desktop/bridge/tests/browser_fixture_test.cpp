// The end-to-end fixture itself: the program it starts never outlives the test.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "desktop/bridge/tests/browser_fixture.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class TestsProgram : public BrowserFixture {};

// A crashed test binary is the same as the thread that started the program ending: the
// program goes with it, without anyone killing it.
TEST_F(TestsProgram, EndsWithTheThreadThatStartedIt) {
    std::thread([this] { start(); }).join();
    ASSERT_TRUE(launcher_.has_value());
    ASSERT_FALSE(HasFatalFailure()) << "the program did not start";
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, launcher_->pid(), 0));
    ASSERT_GE(watch, 0) << "pidfd_open: " << std::strerror(errno);
    pollfd ended{watch, POLLIN, 0};
    const int ready = ::poll(&ended, 1, wait_limit_seconds * 1000);
    ::close(watch);
    EXPECT_EQ(ready, 1) << "the program outlived the thread that started it";
}

}  // namespace
}  // namespace zl::app

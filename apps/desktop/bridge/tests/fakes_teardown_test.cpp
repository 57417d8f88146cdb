// A fake's handlers read its own members: the server must have stopped before they go,
// or a request the program sends while a test ends reads freed memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "tools/fakes/server/fake_server.hpp"

namespace zl::app {
namespace {

bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Goes with the last copy of the handler that holds it, and notes whether the server
// was still taking connections then.
struct ListenerProbe {
    std::uint16_t port = 0;
    std::shared_ptr<std::atomic<int>> open_when_gone;
    ~ListenerProbe() { *open_when_gone = accepts_connections(port) ? 1 : 0; }
};

TEST(FakesTeardown, TheProgramServerStopsBeforeItsHandlersStateGoes) {
    auto open_when_gone = std::make_shared<std::atomic<int>>(-1);
    {
        fakes::FakeProgramServer server{"token"};
        ASSERT_TRUE(accepts_connections(server.port()));
        auto probe = std::make_shared<ListenerProbe>(server.port(), open_when_gone);
        server.set_relay([probe](const fakes::Request&) { return fakes::Response::text(200, ""); });
    }
    EXPECT_EQ(*open_when_gone, 0) << "the relay went while the server still served";
}

}  // namespace
}  // namespace zl::app

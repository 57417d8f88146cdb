// A SOCKS5 proxy's side of the handshake, read the way the program's client reads it: the
// first byte says whether a login is offered (its lowest bit), the rest is what the proxy
// sends. The client never asks for more than the reply can hold, and what follows the
// reply belongs to the target.
#include <string>

#include "egress/socks5_reply.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

// Head, length byte, the longest name and the port.
constexpr std::size_t longest_reply = 4 + 1 + 255 + 2;

// The next `count` bytes, or nothing when the proxy stopped sending.
bool take(std::string_view& rest, std::size_t count, std::string& into) {
    if (rest.size() < count) return false;
    into.append(rest.substr(0, count));
    rest.remove_prefix(count);
    return true;
}

int says_why(const egress::TunnelError& error) {
    ZL_FUZZ_CHECK(!error.text.empty(), "a failed handshake says why");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool credentials = (data[0] & 1) != 0;
    std::string_view rest = fuzz::as_text(data + 1, size - 1);

    std::string choice;
    if (!take(rest, 2, choice)) return 0;
    const auto login = egress::read_socks5_choice(choice, credentials);
    if (!login.ok()) return says_why(login.error());
    ZL_FUZZ_CHECK(!login.value() || credentials, "a login is sent only when offered");
    if (login.value()) {
        std::string status;
        if (!take(rest, 2, status)) return 0;
        const auto accepted = egress::read_socks5_login_status(status);
        if (!accepted.ok()) return says_why(accepted.error());
    }

    std::string reply;
    for (;;) {
        const auto length = egress::socks5_reply_length(reply);
        if (!length.ok()) return says_why(length.error());
        ZL_FUZZ_CHECK(length.value() >= reply.size(), "a reply never shrinks");
        ZL_FUZZ_CHECK(length.value() <= longest_reply, "a reply is never longer than its form");
        if (length.value() == reply.size()) break;
        if (!take(rest, length.value() - reply.size(), reply)) return 0;
    }
    // The shortest reply: the head, an empty name and the port.
    ZL_FUZZ_CHECK(reply.size() >= 7, "a whole reply holds its head and port");
    ZL_FUZZ_CHECK(egress::socks5_reply_length(reply + std::string(rest)).value() == reply.size(),
                  "the target's bytes are no part of the reply");
    return 0;
}

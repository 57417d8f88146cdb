// The SOCKS5 handshake's answers read from their bytes: how much the client reads next and
// which answers stop it.

#include "egress/socks5_reply.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zl::egress {
namespace {

using namespace std::string_literals;

// The fixed head is 4 bytes, the last being the address type. IPv4 gives 4 + 4 + 2 port bytes = 10
// and IPv6 gives 4 + 16 + 2 = 22. A name needs a fifth byte for its length n first, then 5 + n +
// 2: 7 for an empty name and 262 for 255 bytes.
TEST(Socks5Reply, LengthGrowsWithWhatTheHeadTells) {
    const struct {
        const char* name;
        // Replies with zero bytes need the s suffix, since a plain literal turned into a string
        // would stop at the first zero.
        std::string reply;
        // The total to have read so far, not the bytes still missing: a complete 10-byte reply
        // still gives 10.
        std::size_t length;
    } cases[] = {
        {"nothing yet", "", 4},
        {"three bytes", "\x05\x00\x00"s, 4},
        {"IPv4", "\x05\x00\x00\x01"s, 10},
        {"IPv6", "\x05\x00\x00\x04"s, 22},
        {"a name before its length", "\x05\x00\x00\x03"s, 5},
        {"an empty name", "\x05\x00\x00\x03\x00"s, 7},
        {"the longest name", "\x05\x00\x00\x03\xff"s, 262},
        {"a whole IPv4 reply", "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38"s, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = socks5_reply_length(c.reply);
        ASSERT_TRUE(length.ok());
        EXPECT_EQ(*length, c.length);
    }
}

// Four bytes are enough to stop. A nonzero reply code blames the target, an unknown address type
// blames the protocol, because the length of the rest cannot be worked out.
TEST(Socks5Reply, RefusalsAndGarbleStopTheHandshake) {
    const struct {
        const char* name;
        std::string reply;
        TunnelError error;
    } cases[] = {
        {"code 1", "\x05\x01\x00\x01"s, {TunnelError::Kind::Target, "сбой прокси"}},
        {"code 6", "\x05\x06\x00\x01"s, {TunnelError::Kind::Target, "время ожидания истекло"}},
        {"code 7", "\x05\x07\x00\x01"s, {TunnelError::Kind::Target, "прокси вернул ошибку"}},
        {"address type 0",
         "\x05\x00\x00\x00"s,
         {TunnelError::Kind::Protocol, std::string(garbled_reply_text)}},
        {"address type 2",
         "\x05\x00\x00\x02"s,
         {TunnelError::Kind::Protocol, std::string(garbled_reply_text)}},
        {"address type 5",
         "\x05\x00\x00\x05"s,
         {TunnelError::Kind::Protocol, std::string(garbled_reply_text)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = socks5_reply_length(c.reply);
        ASSERT_FALSE(length.ok());
        // Compares the kind together with the text.
        EXPECT_EQ(length.error(), c.error);
    }
}

// The value tells whether the login exchange comes next, so method 0 gives false even when a login
// was offered.
TEST(Socks5Reply, MethodChoiceAndLoginStatus) {
    EXPECT_EQ(read_socks5_choice("\x05\x00"s, false).value(), false);
    EXPECT_EQ(read_socks5_choice("\x05\x00"s, true).value(), false);
    EXPECT_EQ(read_socks5_choice("\x05\x02"s, true).value(), true);
    // The login method was not offered without a login.
    EXPECT_EQ(read_socks5_choice("\x05\x02"s, false).error().text, other_method_text);
    // 0xFF is the protocol's answer that none of the offered methods is acceptable.
    EXPECT_EQ(read_socks5_choice("\x05\xff"s, true).error().kind, TunnelError::Kind::Auth);
    EXPECT_EQ(read_socks5_choice("\x04\x00"s, false).error().text, not_socks5_text);
    // The first two bytes of an HTTP answer, as a web server on that port would send.
    EXPECT_EQ(read_socks5_choice("HT", true).error().kind, TunnelError::Kind::Protocol);

    // The login exchange carries its own version byte, 1 instead of 5, and only status 0 means
    // success.
    EXPECT_TRUE(read_socks5_login_status("\x01\x00"s).ok());
    EXPECT_EQ(read_socks5_login_status("\x01\x01"s).error().text, login_refused_text);
}

}  // namespace
}  // namespace zl::egress

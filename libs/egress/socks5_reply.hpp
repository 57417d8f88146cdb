#pragma once

// What a SOCKS5 proxy answers during the handshake (RFC 1928 and 1929), read from its
// bytes alone: the handshake in upstream.cpp reads from the socket exactly what these say.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::egress {

// Why a connection through a proxy did not open. The texts name no host or address.
struct TunnelError {
    enum class Kind {
        Timeout,   // the proxy did not answer in time
        Connect,   // no TCP connection to the proxy (or to a direct target)
        Auth,      // the proxy wants another login, or refused ours
        Protocol,  // the proxy spoke another protocol, or the connection broke
        Target,    // the proxy could not or would not reach the target
    };
    Kind kind = Kind::Protocol;
    std::string text;
    bool operator==(const TunnelError&) const = default;
};

// Texts of the SOCKS5 handshake, lower-case as the callers put them after their own words.
inline constexpr std::string_view proxy_no_answer_text = "прокси не ответил";
inline constexpr std::string_view not_socks5_text = "это не SOCKS5-прокси";
inline constexpr std::string_view login_too_long_text = "слишком длинный логин или пароль";
inline constexpr std::string_view other_method_text = "прокси требует другой способ входа";
inline constexpr std::string_view login_refused_text = "прокси не принял логин и пароль";
inline constexpr std::string_view address_too_long_text = "слишком длинный адрес";
inline constexpr std::string_view garbled_reply_text = "прокси вернул непонятный ответ";
// The text for a SOCKS5 reply code other than 0.
std::string_view socks5_reply_text(std::uint8_t code);

// The two bytes of the proxy's method choice: true when it asks for the login (method 2,
// offered only with `credentials`), false for no authentication.
core::Result<bool, TunnelError> read_socks5_choice(std::string_view choice, bool credentials);

// The two bytes of the login status; any status but 0 is a refusal.
core::Result<void, TunnelError> read_socks5_login_status(std::string_view status);

// The length of the whole connect reply, as far as `reply` (its first bytes) tells: 4
// before the head is in, 5 for a name before its length byte is in, then the head, the
// bound address and the port. A refusal by code or an unknown address type is the error.
core::Result<std::size_t, TunnelError> socks5_reply_length(std::string_view reply);

}  // namespace zl::egress

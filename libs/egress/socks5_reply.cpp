/*
 * Decodes the bytes a SOCKS5 proxy sends during the handshake, without touching a socket. Each
 * reader returns either what the caller needs to go on or a TunnelError, whose kind separates a
 * login problem from a wrong protocol or a target out of reach.
 */
#include "egress/socks5_reply.hpp"

namespace zl::egress {

std::string_view socks5_reply_text(std::uint8_t code) {
    switch (code) {
        case 1:
            return "сбой прокси";
        case 2:
            return "прокси запретил это подключение";
        case 3:
            return "сеть недоступна через прокси";
        case 4:
            return "адрес недоступен через прокси";
        case 5:
            return "подключение отклонено";
        case 6:
            return "время ожидания истекло";
        default:
            return "прокси вернул ошибку";
    }
}

core::Result<bool, TunnelError> read_socks5_choice(std::string_view choice, bool credentials) {
    using Kind = TunnelError::Kind;
    if (choice.size() < 2 || static_cast<std::uint8_t>(choice[0]) != 5) {
        return TunnelError{Kind::Protocol, std::string(not_socks5_text)};
    }
    const auto method = static_cast<std::uint8_t>(choice[1]);
    if (method == 2 && credentials) return true;
    // Method 2 without credentials ends here too, as does 0xFF, by which a SOCKS5 proxy says that
    // none of the offered methods suits it.
    if (method != 0) return TunnelError{Kind::Auth, std::string(other_method_text)};
    return false;
}

core::Result<void, TunnelError> read_socks5_login_status(std::string_view status) {
    if (status.size() < 2 || status[1] != '\0') {
        return TunnelError{TunnelError::Kind::Auth, std::string(login_refused_text)};
    }
    return {};
}

core::Result<std::size_t, TunnelError> socks5_reply_length(std::string_view reply) {
    constexpr std::size_t head = 4;
    constexpr std::size_t port = 2;
    if (reply.size() < head) return head;
    const auto code = static_cast<std::uint8_t>(reply[1]);
    // Checked before the address type, so a refusal is reported from the first four bytes whatever
    // follows them.
    if (code != 0)
        return TunnelError{TunnelError::Kind::Target, std::string(socks5_reply_text(code))};
    switch (static_cast<std::uint8_t>(reply[3])) {
        case 1:
            return head + 4 + port;
        case 3:
            if (reply.size() < head + 1) return head + 1;
            // A 9-byte name gives 4 + 1 + 9 + 2 = 16. Without the cast a length above 127 could
            // turn negative where char is signed.
            return head + 1 + static_cast<std::uint8_t>(reply[head]) + port;
        case 4:
            return head + 16 + port;
        default:
            return TunnelError{TunnelError::Kind::Protocol, std::string(garbled_reply_text)};
    }
}

}  // namespace zl::egress

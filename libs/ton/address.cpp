/*
 * Converts a workchain and account id to the 48-character TON address text and back. Both
 * directions share one 36-byte layout: flag, workchain byte, 32 bytes of account id, then the CRC
 * of those first 34 bytes. Writing produces just the non-bounceable form, while reading accepts
 * both flags and reports which one it met.
 */
#include "ton/address.hpp"

#include <algorithm>

#include "core/minisign.hpp"

namespace zl::ton {
namespace {

constexpr std::uint8_t flag_bounceable = 0x11;
constexpr std::uint8_t flag_non_bounceable = 0x51;

constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : bytes) {
        // Each byte enters at the top of the register, and the eight shifts below push it out
        // through bit 15.
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::string friendly_address(std::int32_t workchain, const AccountId& account_id) {
    std::array<std::uint8_t, 36> raw{};
    raw[0] = flag_non_bounceable;
    // One byte keeps the workchain: -1 is stored as 0xFF, and the reader's int8_t cast turns it
    // back into -1. Only -128 to 127 survive the round trip.
    raw[1] = static_cast<std::uint8_t>(workchain);
    std::copy(account_id.begin(), account_id.end(), raw.begin() + 2);
    const std::uint16_t crc = crc16_xmodem(std::span(raw).first(34));
    raw[34] = static_cast<std::uint8_t>(crc >> 8);
    raw[35] = static_cast<std::uint8_t>(crc);
    std::string text;
    text.reserve(48);
    // 36 is a multiple of 3, so the bytes form 12 whole groups of 4 characters and no padding is
    // needed.
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{raw[i]} << 16) | (std::uint32_t{raw[i + 1]} << 8) | raw[i + 2];
        // For bytes 0x51 0x00 the top six bits are 20, "U", and the next six are 16, "Q".
        for (int shift = 18; shift >= 0; shift -= 6) text += url_alphabet[(group >> shift) & 63];
    }
    return text;
}

std::string friendly_address(const DerivedWallet& wallet) {
    return friendly_address(wallet.workchain, wallet.account_id);
}

std::optional<FriendlyAddress> read_friendly_address(std::string_view text) {
    if (text.size() != 48) return std::nullopt;
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    const auto decoded = core::decode_base64(standard);
    // Padding would still fit 48 characters but decode to fewer bytes, so the size is checked
    // before the fixed offsets below are read.
    if (!decoded || decoded->size() != 36) return std::nullopt;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(decoded->data());
    if (raw[0] != flag_bounceable && raw[0] != flag_non_bounceable) return std::nullopt;
    const std::uint16_t crc = crc16_xmodem(std::span(raw, 34));
    if (raw[34] != (crc >> 8) || raw[35] != (crc & 0xFF)) return std::nullopt;
    FriendlyAddress address;
    address.bounceable = raw[0] == flag_bounceable;
    address.workchain = static_cast<std::int8_t>(raw[1]);
    std::copy(raw + 2, raw + 34, address.account_id.begin());
    return address;
}

}  // namespace zl::ton

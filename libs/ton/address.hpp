#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ton/wallet.hpp"

// The user-friendly text form of a TON address.
namespace zl::ton {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection.
std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes);

// Flag 0x51 (non-bounceable, main network), the workchain as one byte, the account id and
// the CRC-16 high byte first, in URL-safe Base64: 48 characters, "UQ" for workchain 0.
std::string friendly_address(std::int32_t workchain, const AccountId& account_id);
std::string friendly_address(const DerivedWallet& wallet);

struct FriendlyAddress {
    bool bounceable = false;
    std::int32_t workchain = 0;  // -128 to 127
    AccountId account_id{};
    bool operator==(const FriendlyAddress&) const = default;
};

// Reads the 48-character form of the main network (flag 0x11 or 0x51) in either Base64
// alphabet; nothing when the form, the flag or the CRC is wrong.
std::optional<FriendlyAddress> read_friendly_address(std::string_view text);

}  // namespace zl::ton

/*
 * Holds the settings of Telegram delivery as plain values, together with the functions that build
 * their defaults and match their keys and names. Telegram is the root and owns its Gifts section,
 * and both own their lists of lots, so copying a root copies the whole tree. The member
 * initialisers give numbers and flags but no buyer texts; those come from the default_ functions.
 * A new member also needs an entry in the JSON tables of telegram_settings_json.hpp.
 */
#pragma once

#include "core/json_error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// The enumerators of these four types stand in the same order as their names in the JsonEnum
// tables, so the two must be reordered or extended together.
enum class WalletVersion : std::uint8_t { V5r1, V4r2 };
enum class WalletScheme : std::uint8_t { Ton, Multichain };
enum class WalletCoin : std::uint8_t { Ton, Usdt };
enum class PriceMode : std::uint8_t { Off, Guard, Top };

// `months` is a single byte, so it holds 0 to 255, while `stars` has 32 bits.
struct TgLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::string kind;
    std::uint8_t months = 0;
    std::uint32_t stars = 0;

    bool operator==(const TgLot&) const = default;
};

struct GiftLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::string gift_id;
    std::string gift;
    std::uint32_t stars = 0;
    std::uint32_t count = 0;

    bool operator==(const GiftLot&) const = default;
};

struct NftLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::string slug;
    std::string name;
    std::uint32_t transfer_stars = 0;
    // A double compared exactly by operator==, so two costs that differ in the last bit make the
    // lots unequal.
    double cost = 0;

    bool operator==(const NftLot&) const = default;
};

// A freshly built value is switched off and has empty texts; default_gifts_settings() fills the
// texts in.
struct Gifts {
    bool enabled = false;
    std::vector<GiftLot> lots;
    std::vector<NftLot> nfts;
    double star_rub = 1.25;
    std::vector<std::uint64_t> skipped_lots;
    bool anonymous = false;
    std::string note;
    bool confirm_username = true;
    bool refund_failed = true;
    std::uint32_t low_balance = 500;
    std::string ask_text;
    std::string confirm_text;
    std::string done_text;
    std::string missing_text;
    std::string closed_text;
    std::string fail_text;

    bool operator==(const Gifts&) const = default;
};

// Both this struct and the nested `gifts` have their own `enabled`, `lots`, `skipped_lots` and
// `confirm_username`; setting one here does not touch the other.
struct Telegram {
    Gifts gifts;
    bool enabled = false;
    WalletVersion version = WalletVersion::V5r1;
    WalletScheme scheme = WalletScheme::Ton;
    bool show_sender = false;
    double order_limit = 30;
    double daily_limit = 150;
    double ton_rub = 0;
    std::int64_t ton_rub_at = 0;
    WalletCoin pay_with = WalletCoin::Ton;
    double usdt_rub = 0;
    std::int64_t usdt_rub_at = 0;
    double lot_markup = 6;
    bool price_guard = true;
    // Empty is a state of its own, distinct from PriceMode::Off, and it is the initial one.
    std::optional<PriceMode> price_mode;
    double margin = 1;
    bool same_method = false;
    std::vector<TgLot> lots;
    std::vector<std::uint64_t> skipped_lots;
    bool confirm_username = true;
    bool refund_small = true;
    bool hold_low = true;
    std::uint32_t funds_wait = 30;
    std::string ask_text;
    std::string paid_text;
    std::string start_text;
    std::string confirm_text;
    std::string done_text;
    std::string missing_text;
    std::string small_text;
    std::string fail_text;
    std::string funds_text;
    std::string funds_refund_text;

    // Compares member by member, including the gifts section. Lists are equal only with the same
    // elements in the same order, and a NaN in a double makes a value unequal even to itself.
    bool operator==(const Telegram&) const = default;
};

// Each call returns a new value that the caller owns and may change without affecting later
// defaults.
Gifts default_gifts_settings();
Telegram default_telegram_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_telegram_settings_key(std::string_view key);
std::optional<std::size_t> match_gifts_settings_key(std::string_view key);
std::optional<std::size_t> match_tg_lot_key(std::string_view key);
std::optional<std::size_t> match_gift_lot_key(std::string_view key);
std::optional<std::size_t> match_nft_lot_key(std::string_view key);

// The variant of an exact, case-sensitive name, or the reader's unknown-variant error that
// lists the names in declaration order.
core::JsonResult<WalletVersion> match_wallet_version_name(std::string_view name);
core::JsonResult<WalletScheme> match_wallet_scheme_name(std::string_view name);
core::JsonResult<PriceMode> match_price_mode_name(std::string_view name);
core::JsonResult<WalletCoin> match_wallet_coin(std::string_view name);

}  // namespace zl::autopilot

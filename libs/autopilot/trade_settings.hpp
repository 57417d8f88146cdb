/*
 * Plain data of the trade automation: one Trade owns its bound lots and a single TradeCreator by
 * value, so copying a Trade copies the whole tree. Switches and numbers get their defaults from
 * member initialisers, the texts from the default functions. The key matchers tie JSON names to
 * the order in which the members are declared, so moving a member affects them too.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// lot_id is the value unlink_lots compares when it removes bound entries.
struct TradeLot {
    std::uint64_t lot_id = 0;
    std::uint64_t node_id = 0;
    std::string title;
    std::string name;
    std::string label;
    std::string class_id;
    std::vector<std::string> assets;

    bool operator==(const TradeLot&) const = default;
};

struct TradeCreator {
    std::string title_ru;
    std::string title_en;
    std::string desc_ru;
    std::string desc_en;
    bool active = true;

    bool operator==(const TradeCreator&) const = default;
};

// A bare Trade{} has empty texts; default_trade_settings() gives the filled one.
struct Trade {
    bool enabled = false;
    std::vector<TradeLot> lots;
    bool confirm_partner = true;
    std::uint32_t expire_hours = 12;
    bool stock_sync = true;
    bool auto_refund = true;
    std::string offer_message;
    std::string ask_text;
    std::string confirm_text;
    std::string link_text;
    std::string hold_text;
    std::string sent_text;
    std::string done_text;
    std::string declined_text;
    std::string wait_text;
    std::string refund_text;
    TradeCreator creator;

    // Compares member by member, and the lots in order, so the same lots in another order count as
    // a change.
    bool operator==(const Trade&) const = default;
};

TradeCreator default_trade_creator();
Trade default_trade_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_trade_settings_key(std::string_view key);
std::optional<std::size_t> match_trade_lot_key(std::string_view key);
std::optional<std::size_t> match_trade_creator_key(std::string_view key);

}  // namespace zl::autopilot

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// Constructed at the defaults of a binding that names nothing: a top-up by login, in
// roubles, of supplier service 1.
struct TopupLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::string kind = "login";
    std::string currency = "RUB";
    std::uint64_t service_id = 1;
    std::string product;
    std::string activation;

    bool operator==(const TopupLot&) const = default;
};

struct Topup {
    bool enabled = false;
    std::vector<TopupLot> lots;
    bool confirm_login = true;
    bool auto_refund = true;
    double order_limit = 100;
    double daily_limit = 300;
    double min_usd = 1;
    double balance_alert = 10;
    double usd_rub = 0;
    double lot_markup = 5;
    bool price_guard = true;
    std::string ask_text;
    std::string confirm_text;
    std::string missing_text;
    std::string done_text;
    std::string code_text;
    std::string small_text;
    std::string empty_text;
    std::string fail_text;

    bool operator==(const Topup&) const = default;
};

struct FoxLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::uint64_t product_id = 0;
    std::string product;
    std::string how;
    double sale = 0;

    bool operator==(const FoxLot&) const = default;
};

struct Fox {
    bool enabled = false;
    std::vector<FoxLot> lots;
    bool auto_refund = true;
    double order_limit = 3000;
    double daily_limit = 15000;
    double balance_alert = 500;
    double min_margin = 10;
    std::string done_text;
    std::string how_text;
    std::string refund_text;
    std::string fail_text;

    bool operator==(const Fox&) const = default;
};

Topup default_topup_settings();
Fox default_fox_settings();
// What a read binding starts from, so a missing key keeps its default.
TopupLot build_default_topup_lot();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_topup_settings_key(std::string_view key);
std::optional<std::size_t> match_topup_lot_key(std::string_view key);
std::optional<std::size_t> match_fox_settings_key(std::string_view key);
std::optional<std::size_t> match_fox_lot_key(std::string_view key);

}  // namespace zl::autopilot

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl::autopilot {

struct TopupLot {
    std::uint64_t lot_id = 0;
    std::string title;
    std::string kind;
    std::string currency;
    std::uint64_t service_id = 0;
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

}  // namespace zl::autopilot

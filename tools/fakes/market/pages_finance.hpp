#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

class FakeMarket;

// One row of the money history as the marketplace lists it.
struct FakeTransaction {
    std::uint64_t id = 0;
    std::int64_t timestamp = 0;  // shown as a Moscow date with seconds
    std::string title;
    std::string status = "complete";  // "complete", "waiting" or "cancel"
    std::string price = "+100 ₽";
    std::optional<std::string> details;
    std::optional<std::uint32_t> method;
};

// A stateful money history behind "users/transactions" (four kinds, pages by cursor,
// rows added between reads, faults per kind), the balance page with its values, and
// "api/orders/get" answering per order id. Installs its pages on the market, over the
// simpler ones the market has; lives as long as the market serves.
class FakeFinance {
  public:
    explicit FakeFinance(FakeMarket& market);
    ~FakeFinance();
    FakeFinance(const FakeFinance&) = delete;
    FakeFinance& operator=(const FakeFinance&) = delete;

    // Rows per answer (20 by default).
    void set_page_size(std::size_t rows);
    // Adds `count` rows as the newest of the kind ("order", "payment", "withdraw",
    // "other"), one minute apart after the newest so far; order rows name an order
    // "#Q<id>". Returns them, newest first.
    std::vector<FakeTransaction> add_rows(std::string_view kind, std::size_t count);
    // Adds given rows as the newest of the kind, the last one newest.
    void add(std::string_view kind, std::vector<FakeTransaction> rows);
    void set_status(std::string_view kind, std::uint64_t id, std::string status);
    std::vector<FakeTransaction> rows(std::string_view kind) const;

    // After `skip` more page requests of the kind, the next `count` get `answer`.
    void fail_kind(std::string_view kind, Response answer, std::size_t count = 1,
                   std::size_t skip = 0);

    struct PageRequest {
        std::string kind;
        std::string cursor;  // the "continue" field as sent
        std::string csrf_token;
    };
    std::vector<PageRequest> page_requests() const;
    std::size_t page_count(std::string_view kind) const;

    // An order's data; orders never set answer "paid", role "seller", amount 100.
    void set_order(std::string id, std::string status, std::string role = "seller");
    // While on, every order request is answered without "SUCCESS".
    void fail_orders(bool on);
    // The ids of every order request that reached the page, in order.
    std::vector<std::vector<std::string>> order_requests() const;

    // The texts of the balance page's "span.balances-value", with or without the
    // withdrawal box.
    void set_balance_values(std::vector<std::string> values, bool withdraw_box = false);

    void clear_log();

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// One history row as the marketplace's "users/transactions" portion writes it.
std::string fake_transaction_html(const FakeTransaction& row);

// "15 ноября 2023, 01:13:20" for 1700000000: the date as the history shows it (UTC+3).
std::string moscow_date_text(std::int64_t timestamp);

}  // namespace zl::fakes

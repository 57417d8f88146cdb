#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

enum class TransactionKind { Order, Payment, Withdraw, Other };
enum class TransactionStatus { Completed, Waiting, Cancelled, Unknown };

std::string_view transaction_kind_word(TransactionKind kind);

struct Transaction {
    std::uint64_t id = 0;
    std::int64_t timestamp = 0;
    std::string date_text;
    std::string title;
    TransactionKind kind = TransactionKind::Order;
    TransactionStatus status = TransactionStatus::Unknown;
    double amount = 0;
    std::string currency;
    std::optional<std::string> details;
    std::optional<std::uint32_t> method;

    friend bool operator==(const Transaction&, const Transaction&) = default;
};

// The finance cache's form back; refusals are the JSON reader's texts.
core::Result<Transaction, std::string> read_transaction_json(const nlohmann::json& value);

struct TransactionPage {
    std::vector<Transaction> rows;
    std::optional<std::uint64_t> next;
};

// One "div.tc-item[data-transaction]" row; nothing without a readable id or price.
std::optional<Transaction> parse_transactions(html::Element row, TransactionKind kind,
                                              std::int64_t now);
// One answer (an HTML fragment): its rows and the cursor of the next portion.
TransactionPage read_transactions_answer(std::string_view body, TransactionKind kind,
                                         std::int64_t now);

// One portion of one kind. `cursor` is the previous answer's next (none for the first);
// the caller waits its turn at the pacer (150 ms base gap) first.
core::Task<core::Result<TransactionPage, MarketError>> fetch_transactions(
    MarketClient client, TransactionKind kind, std::optional<std::uint64_t> cursor,
    std::uint64_t user_id, std::string csrf_token);

}  // namespace zl::market

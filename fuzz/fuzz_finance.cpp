// The money pages of the marketplace: transaction lists of every kind, balances, the
// order lists and an order's page, the checkout form and the currency switch. What a
// reader takes reaches the interface through the program's JSON writers, so that JSON must
// read back.
#include <string>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/finance_cache.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/profile.hpp"

namespace {

using namespace zl;

constexpr std::int64_t now = 1'700'000'000;

void transactions(std::string_view page) {
    for (const auto kind : {market::TransactionKind::Order, market::TransactionKind::Payment,
                            market::TransactionKind::Withdraw, market::TransactionKind::Other}) {
        const market::TransactionPage read = market::read_transactions_answer(page, kind, now);
        std::string written;
        core::JsonTextWriter writer(written, core::JsonStyle::Compact);
        writer.begin_object();
        market::serialize_transactions(writer, "rows", read.rows);
        writer.end_object();
        ZL_FUZZ_CHECK(core::parse_json_strict(written).ok(), "transactions are written as JSON");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);
    transactions(page);
    (void)market::parse_balance_page(page);
    (void)market::parse_balances(page);
    (void)market::parse_checkout_form(page);
    (void)market::parse_order_page(page);
    (void)market::parse_orders_page(page, now);
    (void)market::read_currency_switch_window(page);
    return 0;
}

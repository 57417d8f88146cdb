#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

class FakeMarket;

// The account currency on the fake marketplace. "account/switchCurrency" answers a
// confirmation window ("modal") until the seller confirms, then switches: the header's
// balance and every showcase section of the desk show the new currency at the desk's rate.
// Switching to the currency the account has answers as switched at once.
class CurrencyDesk {
  public:
    // Offer id and its price in roubles.
    using RublePrices = std::vector<std::pair<std::uint64_t, double>>;

    // Takes over "account/switchCurrency" of `market`; the account starts in roubles with
    // a balance of 1234.56.
    explicit CurrencyDesk(FakeMarket& market);
    ~CurrencyDesk();
    CurrencyDesk(const CurrencyDesk&) = delete;
    CurrencyDesk& operator=(const CurrencyDesk&) = delete;

    // A showcase "lots/<node>/" with other sellers' offers, priced in the account currency
    // (rounded to cents).
    void add_section(std::uint64_t node, RublePrices prices);
    // What one rouble is worth in `code` ("usd" 0.0111 and "eur" 0.0102 at first).
    void set_rate(const std::string& code, double rate);
    // While set, the showcases in any currency but roubles stray from the rate by up to
    // 20 %, differently per offer.
    void set_disagreeing(bool on);
    // The next switch answers, in order, in place of the desk's own; the account stays.
    void answer_next(Response answer);
    // After the next switch the main page answers 503 once.
    void fail_main_page_after_switch();

    // "rub", "usd" or "eur".
    std::string currency() const;
    // The forms posted to the switch so far, oldest first.
    std::vector<FormPairs> switch_forms() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zl::fakes

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// An offer page's buy form as a test sets it.
struct BuyFormPage {
    std::uint64_t offer = 0;
    // The fields a buyer fills in: form name and label.
    std::vector<std::pair<std::string, std::string>> fields;
    // The account's balances on the payment choice: currency code and amount text.
    std::vector<std::pair<std::string, std::string>> balances;
};

// "lots/offer?id=N" shows the buy form of the listed offer N from now on; any other offer
// page is not found.
void set_buy_forms(FakeMarket& market, std::vector<BuyFormPage> pages);

}  // namespace zl::fakes

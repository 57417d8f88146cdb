#pragma once

#include <string>

namespace zl::fakes {

class FakeMarket;

// Another seller's offer page shows one card ("Карта") with these comma-separated factors,
// and the price calculator quotes the card at `card_price` whatever price it is asked for.
void set_commission_pages(FakeMarket& market, std::string factors, std::string card_price);

}  // namespace zl::fakes

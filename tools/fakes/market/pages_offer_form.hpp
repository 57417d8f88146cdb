#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zl::fakes {

class FakeMarket;

// The editor form of one offer as a test writes it; every value is put on the page as
// given, so a test can show a broken form.
struct OfferFormPage {
    bool form = true;                     // false: a page without the editor form
    std::optional<std::string> offer_id;  // none: no "offer_id" field
    std::string node_id;
    std::optional<std::string> price;  // none: no "price" field
    std::optional<std::string> unit;   // the sign beside the price; none: no sign shown
};

// "lots/offerEdit?offer=<offer>" shows `page` from now on; other offers get 404.
void set_offer_form(FakeMarket& market, std::uint64_t offer, OfferFormPage page);

}  // namespace zl::fakes

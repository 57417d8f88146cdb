#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// Image uploads ("file/addOfferImage") answered with the ids `first`, `first` + 1, ...
// in the order they arrive; a body that is no multipart file is refused with 400.
void serve_numbered_uploads(FakeMarket& market, std::uint64_t first);

// One payment method of the offer pages and the price calculator.
struct FakePaymentMethod {
    std::string name;
    // The section's markup, then the method's own: the buyer pays the price times them all.
    std::vector<double> factors;
    double product() const;
};

// Another seller's offer a test copies: its page in Russian and English, and its pictures
// served by the marketplace itself under "/img/" (its static host in a test run).
struct FakeForeignOffer {
    std::uint64_t id = 0;
    std::uint64_t node = 0;
    std::string section;
    double price = 0;  // the seller's price; the page shows it per method
    std::pair<std::string, std::string> summary;      // Russian, English
    std::pair<std::string, std::string> description;  // Russian, English
    std::size_t images = 0;
};

// Every offer page ("lots/offer?id=", also under "en/") lists `methods`, and the price
// calculator ("lots/calc") quotes the asked price through them; the page of `foreign.id`
// is that offer's, the others a bare one.
void serve_offer_pages(FakeMarket& market, std::vector<FakePaymentMethod> methods,
                       FakeForeignOffer foreign);

}  // namespace zl::fakes

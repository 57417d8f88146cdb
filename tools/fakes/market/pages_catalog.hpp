#pragma once

#include <cstdint>
#include <string>

namespace zl::fakes {

class FakeMarket;

// Sections of the fake catalogue that have showcase and own-offer pages.
inline constexpr std::uint64_t fake_node_accounts = 12;  // "Аккаунты", with filters
inline constexpr std::uint64_t fake_node_items = 34;     // "Предметы", no filter form
inline constexpr std::uint64_t fake_node_empty = 56;     // "Услуги", an empty showcase
inline constexpr std::uint64_t fake_other_seller = 777;

// The main page's catalogue, section showcases, own offers, the profile with reviews and
// the orders lists.
void register_catalog_pages(FakeMarket& market);

// The account's rating on its profile page; the lot store's profile shows it too.
std::string fake_profile_rating_html();

// A paid sale made just now, put at the top of the seller's sales list.
struct FakeSale {
    std::string id;
    std::string title;
    std::string buyer;
    std::string amount;  // as the page shows it, e.g. "99,5"
};
void serve_new_sale(FakeMarket& market, FakeSale sale);

}  // namespace zl::fakes

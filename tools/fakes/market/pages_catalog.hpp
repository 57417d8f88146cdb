#pragma once

#include <cstdint>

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

}  // namespace zl::fakes

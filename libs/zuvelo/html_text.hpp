#pragma once

#include "html/document.hpp"
#include "html/selector.hpp"
#include "zuvelo/money.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of values that many marketplace pages carry the same way.
namespace zl::market {

// Block text of the first direct child element, other than an h5 heading, whose block text
// is not empty.
std::optional<std::string> first_child_block_text(html::Element element);

// The offer number of a row: "data-offer", else the "id=" piece of "href"; cut at "&",
// trimmed, an unsigned 64-bit number.
std::optional<std::uint64_t> element_offer_id(html::Element element);

// The price of a listing row: currency from "div.tc-price span.unit", amount from the price
// element's "data-s" when above zero, else from its text.
std::optional<Money> row_price(html::Element row);
// "div.tc-price", the price element that row_price reads, for readers that find it along
// with the row's other fields; price_of reads it (a null element gives none).
const html::Selector& row_price_selector();
std::optional<Money> price_of(html::Element price);

// All ASCII digits of the text as one unsigned 32-bit number ("1 234" gives 1234).
std::optional<std::uint32_t> count_from_digits(std::string_view text);

enum class SectionKind { Lots, Chips };

struct SectionLink {
    std::uint64_t id = 0;
    SectionKind kind = SectionKind::Lots;

    friend bool operator==(const SectionLink&, const SectionLink&) = default;
};

// "…/lots/123/" or "…/chips/77/?x=1": the section number and its kind.
std::optional<SectionLink> section_link(std::optional<std::string_view> href);

}  // namespace zl::market

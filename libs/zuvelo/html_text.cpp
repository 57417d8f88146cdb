/*
 * Reads offer numbers, prices, counts and section links out of parsed marketplace markup. A
 * missing or unreadable value comes back as an empty optional, so a caller can skip that row.
 * Price reading is split in two: row_price finds the element and price_of interprets it.
 */
#include "zuvelo/html_text.hpp"

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kPrice{"div.tc-price"};
const html::StaticSelector kUnit{"span.unit"};

}  // namespace

std::optional<std::string> first_child_block_text(html::Element element) {
    if (!element) return std::nullopt;
    for (const html::Element child : element.child_elements()) {
        if (child.is("h5")) continue;
        std::string text = html::block_text(child);
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> element_offer_id(html::Element element) {
    if (!element) return std::nullopt;
    std::string_view value;
    // A "data-offer" that is present decides the result: if it is not a number, "href" is not
    // tried.
    if (const auto offer = element.attr("data-offer")) {
        value = *offer;
    } else if (const auto href = element.attr("href")) {
        const auto at = href->find("id=");
        if (at == std::string_view::npos) return std::nullopt;
        value = href->substr(at + 3);
        // Keeps the text up to a second "id=", so "id=12id=34" yields 12.
        value = value.substr(0, value.find("id="));
    } else {
        return std::nullopt;
    }
    value = value.substr(0, value.find('&'));
    return parse_u64(core::trim(value));
}

std::optional<Money> row_price(html::Element row) {
    return price_of(html::select_first(row, kPrice));
}

const html::Selector& row_price_selector() {
    return kPrice;
}

std::optional<Money> price_of(html::Element price) {
    if (!price) return std::nullopt;
    const html::Element unit = html::select_first(price, kUnit);
    if (!unit) return std::nullopt;
    // The unit holds a currency without an amount, so a dummy "0 " makes it parseable as money;
    // that zero is never used.
    auto currency = parse_money("0 " + html::element_text(unit));
    if (!currency) return std::nullopt;

    if (const auto data_s = price.attr("data-s")) {
        // A zero, negative or unreadable "data-s" falls through to the displayed text.
        if (const auto amount = parse_decimal(core::trim(*data_s)); amount && *amount > 0) {
            return Money{*amount, std::move(currency->currency)};
        }
    }
    const auto shown = parse_money(html::element_text(price));
    if (!shown) return std::nullopt;
    // The currency still comes from the unit element; the displayed text supplies just the amount.
    return Money{shown->amount, std::move(currency->currency)};
}

std::optional<std::uint32_t> count_from_digits(std::string_view text) {
    return parse_u32(digits_of(text));
}

std::optional<SectionLink> section_link(std::optional<std::string_view> href) {
    if (!href) return std::nullopt;
    // The query and fragment go first, since "/chips/77/?x=1" ends in a slash only once they are
    // cut.
    std::string_view path = href->substr(0, href->find_first_of("?#"));
    while (path.ends_with('/')) path.remove_suffix(1);

    const auto last_slash = path.rfind('/');
    if (last_slash == std::string_view::npos) return std::nullopt;
    const auto id = parse_u64(path.substr(last_slash + 1));
    if (!id) return std::nullopt;

    std::string_view before = path.substr(0, last_slash);
    before = before.substr(before.rfind('/') + 1);  // npos + 1 == 0: the whole rest
    if (before == "lots") return SectionLink{*id, SectionKind::Lots};
    if (before == "chips") return SectionLink{*id, SectionKind::Chips};
    return std::nullopt;
}

}  // namespace zl::market

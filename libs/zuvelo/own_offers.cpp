/*
 * Reads the seller's own offers of one section from its trade page. load_section_offers gets the
 * page text through the cache, parse_section_offers picks out the rows and the section's details,
 * and parse_own_offer turns one row into a LotItem. A row that can't be read is left out and the
 * others are still returned, so only a failed page load is an error.
 */
#include "zuvelo/own_offers.hpp"

#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_read.hpp"

namespace zl::market {

namespace {

const html::StaticSelector own_rows_sel{"div.content-lots div.showcase-table a.tc-item"};
const html::StaticSelector raise_sel{"button.js-lot-raise[data-game]"};
const html::StaticSelector back_link_sel{"div.back-link a span.inside"};
const html::StaticSelector desc_sel{"div.tc-desc-text"};
const html::StaticSelector server_sel{"div.tc-server"};
const html::StaticSelector side_sel{"div.tc-side"};
const html::StaticSelector amount_sel{"div.tc-amount"};
const html::StaticSelector auto_icon_sel{"div.tc-price i.auto-dlv-icon"};

}  // namespace

// An id and a price are required, and without either the row gives nothing; server, side and
// amount may be absent. The node isn't read from the row but copied from the caller.
std::optional<LotItem> parse_own_offer(std::uint64_t node, html::Element row) {
    LotItem lot;
    const auto id = element_offer_id(row);
    if (!id) return std::nullopt;
    // One walk over the row finds the first element of every field.
    const auto [price_el, desc, server, side, amount, auto_icon] = html::select_first_each(
        row, row_price_selector(), desc_sel, server_sel, side_sel, amount_sel, auto_icon_sel);
    auto price = price_of(price_el);
    if (!price) return std::nullopt;
    lot.id = *id;
    lot.nodeId = node;
    lot.price = price->amount;
    lot.currency = std::move(price->currency);
    lot.title = html::element_text(desc);
    lot.server = nonempty_text(server);
    lot.side = nonempty_text(side);
    if (amount) {
        // "data-s" wins even when empty: then there is no amount.
        const auto data = amount.attr("data-s");
        lot.amount = parse_u64(digits_of(data ? std::string(*data) : html::element_text(amount)));
    }
    lot.autoDelivery = static_cast<bool>(auto_icon);
    lot.active = !row.has_class("warning");
    return lot;
}

SectionOffers parse_section_offers(std::string_view page, std::uint64_t node) {
    // The document borrows the page text, so the page must stay alive until this returns; the
    // result holds its own strings.
    const auto doc = html::Document::parse_borrowed(page);
    SectionOffers offers;
    const auto rows = html::select(doc, own_rows_sel);
    offers.lots.reserve(rows.size());
    for (const auto row : rows) {
        if (auto lot = parse_own_offer(node, row)) offers.lots.push_back(std::move(*lot));
    }
    if (const auto raise = html::select_first(doc, raise_sel)) {
        offers.gameId = parse_u64(raise.attr("data-game").value_or(""));
    }
    offers.name = first_text_opt(doc.root(), back_link_sel);
    return offers;
}

core::Task<core::Result<SectionOffers, MarketError>> load_section_offers(MarketClient client,
                                                                         std::uint64_t node) {
    auto page = co_await get_page_cached(client, "lots/" + std::to_string(node) + "/trade",
                                         std::chrono::seconds(60));
    if (!page) co_return std::move(page).error();
    // The page pointer in this frame keeps the shared text alive while it is parsed, even if the
    // cache drops its entry meanwhile.
    co_return parse_section_offers(*page.value(), node);
}

}  // namespace zl::market

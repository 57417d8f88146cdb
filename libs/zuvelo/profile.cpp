/*
 * Turns marketplace HTML into plain structs: a seller's lots from the profile page, order rows
 * from the orders list, and the text of the currency switch window. CSS selectors pick the
 * elements, and shared helpers read money, dates, ids and links out of their text and attributes.
 * A row that lacks an essential part is skipped while the rest of the page is still read.
 * load_profile_lots is the one step that fetches; the parsers work on text they are given, with
 * the current time passed in as `now`.
 */
#include "zuvelo/profile.hpp"

#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_read.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::market {

namespace {

const html::StaticSelector offer_block_sel{"div.offer"};
const html::StaticSelector block_title_sel{
    "div.offer-list-title-container a[href], div.offer-list-title a[href]"};
const html::StaticSelector rows_sel{"a.tc-item"};
const html::StaticSelector desc_sel{"div.tc-desc-text"};
const html::StaticSelector order_rows_sel{"a.tc-item[href*='/orders/']"};
const html::StaticSelector tc_order_sel{"div.tc-order"};
const html::StaticSelector date_sel{"div.tc-date-time"};
const html::StaticSelector price_sel{"div.tc-price"};
const html::StaticSelector media_user_sel{"div.media-user"};
const html::StaticSelector party_name_sel{
    "div.media-user-name [data-href], div.media-user-name a[href]"};
const html::StaticSelector party_block_sel{"div.media-user-name"};
const html::StaticSelector title_sel{"div.order-desc > div:not(.text-muted)"};
const html::StaticSelector category_sel{"div.order-desc div.text-muted"};
const html::StaticSelector status_sel{"div.tc-status"};

// The status cell's class decides first; the row's own class is a fallback for a missing cell or
// one with none of the three classes. With no hint at all the order counts as Closed.
OrderStatus status_of(html::Element row) {
    if (const auto status = html::select_first(row, status_sel)) {
        if (has_class(status, "text-warning")) return OrderStatus::Refunded;
        if (has_class(status, "text-success")) return OrderStatus::Closed;
        if (has_class(status, "text-primary")) return OrderStatus::Paid;
    }
    if (has_class(row, "warning")) return OrderStatus::Refunded;
    if (has_class(row, "info")) return OrderStatus::Paid;
    return OrderStatus::Closed;
}

}  // namespace

// A null element has no classes, so the result of a failed select_first can be passed straight in.
bool has_class(html::Element element, std::string_view name) {
    return element && element.has_class(name);
}

std::vector<ProfileLot> parse_profile_lots(std::string_view page) {
    // The profile of a big seller runs to megabytes: read in place, not copied.
    const auto doc = html::Document::parse_borrowed(page);
    std::vector<ProfileLot> lots;
    // Each offer block is one section, and its title link gives the section id and name that all
    // lots of the block share.
    for (const auto block : html::select(doc, offer_block_sel)) {
        const auto link = html::select_first(block, block_title_sel);
        if (!link) continue;
        const auto section = section_link(link.attr("href"));
        // Blocks that link to another kind of section are left out, so their ids never mix with
        // lot section ids.
        if (!section || section->kind != SectionKind::Lots) continue;
        const auto node_name = html::element_text(link);
        for (const auto row : html::select(block, rows_sel)) {
            const auto id = element_offer_id(row);
            auto price = row_price(row);
            // A row needs both an offer id and a readable price; a missing description does not
            // drop it.
            if (!id || !price) continue;
            lots.push_back({*id, section->id, node_name, first_text(row, desc_sel), price->amount,
                            std::move(price->currency)});
        }
    }
    return lots;
}

core::Task<core::Result<std::vector<ProfileLot>, MarketError>> load_profile_lots(
    MarketClient client, std::uint64_t user_id) {
    auto page = co_await get_page_cached(client, "users/" + std::to_string(user_id) + "/",
                                         std::chrono::seconds(30));
    if (!page) co_return std::move(page).error();
    // The parser borrows the page text, so `page` has to stay alive until it returns; the lots own
    // their strings and outlive it.
    co_return parse_profile_lots(*page.value());
}

// Reads one order link. The id and the price are essential, and without them the row gives
// nothing; the other party, date, title and category may be missing and then stay empty.
std::optional<OrderRow> parse_order_row(html::Element row, std::int64_t now) {
    OrderRow order;
    if (auto id = text_after_marker(row.attr("href").value_or(""), "/orders/")) {
        order.id = std::move(*id);
    } else {
        // Without an id in the link, the order cell's text is used with its leading '#' signs
        // removed: "#ABC123" gives "ABC123".
        const auto cell = html::select_first(row, tc_order_sel);
        if (!cell) return std::nullopt;
        auto text = html::element_text(cell);
        const auto start = text.find_first_not_of('#');
        order.id = start == std::string::npos ? std::string() : text.substr(start);
    }
    order.date_text = first_text(row, date_sel);
    const auto price_cell = html::select_first(row, price_sel);
    if (!price_cell) return std::nullopt;
    auto money = parse_money(html::element_text(price_cell));
    if (!money) return std::nullopt;
    order.amount = money->amount;
    order.currency = std::move(money->currency);
    if (const auto user = html::select_first(row, media_user_sel)) {
        // A linked name is preferred because it also carries the user id; the plain name block
        // yields just the text.
        auto name = html::select_first(user, party_name_sel);
        if (!name) name = html::select_first(user, party_block_sel);
        if (name) {
            order.party = html::element_text(name);
            // data-href wins over href when the element has both.
            auto href = name.attr("data-href");
            if (!href) href = name.attr("href");
            if (href) {
                if (const auto piece = text_after_marker(*href, "/users/")) {
                    order.party_id = parse_u64(*piece);
                }
            }
        }
        order.party_online = has_class(user, "online");
    }
    // The written date stays in date_text even when it can't be parsed, so it can still be shown.
    order.date = parse_market_date(order.date_text, now);
    order.title = first_text(row, title_sel);
    order.category = first_text(row, category_sel);
    order.status = status_of(row);
    return order;
}

OrdersPage parse_orders_page(std::string_view page, std::int64_t now) {
    const auto doc = html::Document::parse(page);
    OrdersPage orders;
    for (const auto row : html::select(doc, order_rows_sel)) {
        if (auto order = parse_order_row(row, now)) orders.rows.push_back(std::move(*order));
    }
    orders.continue_token = read_continue_token(doc);
    return orders;
}

// Falls back step by step, so a fragment with an unfamiliar layout still gives a usable window.
CurrencySwitchWindow read_currency_switch_window(std::string_view fragment) {
    static const html::StaticSelector title_selector{".modal-title"};
    static const html::StaticSelector body_selector{".modal-body"};
    const auto doc = html::Document::parse_fragment(fragment);
    CurrencySwitchWindow window;
    if (const auto title = html::select_first(doc, title_selector.get())) {
        window.title = html::element_text(title);
    }
    // Covers both a missing title element and one with no text.
    if (window.title.empty()) window.title = "Zuvelo просит подтвердить смену валюты";
    if (const auto body = html::select_first(doc, body_selector.get())) {
        // Without a modal body, the text of the whole fragment takes its place.
        window.body = html::element_text(body);
    } else if (const auto root = doc.root()) {
        window.body = html::element_text(root);
    }
    return window;
}

}  // namespace zl::market

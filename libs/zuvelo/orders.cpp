/*
 * Gets order data in two independent ways: it asks the JSON endpoint for the states of many
 * orders, and it reads one order's HTML page into an OrderPage. On the JSON path
 * fetch_order_statuses sends the request, accepts only an answer marked SUCCESS and hands it to
 * read_order_statuses, which reads each entry on its own so that one odd order doesn't spoil the
 * rest. On the HTML path parse_order_page makes three passes over the document: labelled blocks,
 * then secret placeholders, then user links.
 */
#include "zuvelo/orders.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/label_key.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kOrderParamItem{"div.param-item"};
const html::StaticSelector kOrderHeading{"h5"};
const html::StaticSelector kLink{"a[href]"};
const html::StaticSelector kPlaceholder{".secret-placeholder"};
const html::StaticSelector kUserLink{
    ".media-user-name a[href*='/users/'], .media-user-name [data-href*='/users/']"};

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Compares against the words of order_status_word, so reading and writing a status share one
// spelling. A new status has to be added to the list here too, or it reads as Unknown, as does a
// missing or non-string status.
OrderApiStatus status_of(const nlohmann::json& order) {
    const auto found = order.find("status");
    if (found == order.end() || !found->is_string()) return OrderApiStatus::Unknown;
    const auto& text = found->get_ref<const std::string&>();
    for (auto s : {OrderApiStatus::Unpaid, OrderApiStatus::Paid, OrderApiStatus::Closed,
                   OrderApiStatus::Refunded, OrderApiStatus::PartiallyRefunded}) {
        if (text == order_status_word(s)) return s;
    }
    return OrderApiStatus::Unknown;
}

OrderRole role_of(const nlohmann::json& order) {
    const auto found = order.find("role");
    if (found == order.end() || !found->is_string()) return OrderRole::Unknown;
    const auto& text = found->get_ref<const std::string&>();
    if (text == "seller") return OrderRole::Seller;
    if (text == "buyer") return OrderRole::Buyer;
    return OrderRole::Unknown;
}

// Takes the amount as a JSON number or as text, which is trimmed before parsing; any other type,
// null included, gives no amount.
std::optional<double> amount_of(const nlohmann::json& order) {
    const auto found = order.find("amount");
    if (found == order.end()) return std::nullopt;
    if (found->is_number()) return found->get<double>();
    if (found->is_string()) return parse_decimal(core::trim(found->get_ref<const std::string&>()));
    return std::nullopt;
}

// Searches the raw text, not the parsed document, so a link inside a script or attribute counts
// too. A marker with no digits, with zero or with a number parse_u64 rejects is passed over: in
// "lots/offer?id=0 lots/offer?id=42" the result is 42.
std::optional<std::uint64_t> first_lot_id(std::string_view text) {
    constexpr std::string_view marker = "lots/offer?id=";
    for (auto at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1)) {
        const auto start = at + marker.size();
        auto end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == start) continue;
        const auto id = parse_u64(text.substr(start, end - start));
        if (id && *id != 0) return id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> user_id_of(std::string_view link) {
    constexpr std::string_view marker = "/users/";
    const auto at = link.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view piece = link.substr(at + marker.size());
    // Cuts at a second marker and then at the first /, ? or #, so "/users/77/?a=1" leaves "77" to
    // parse.
    piece = piece.substr(0, piece.find(marker));
    piece = piece.substr(0, piece.find_first_of("/?#"));
    return parse_u64(piece);
}

}  // namespace

std::string_view order_status_word(OrderApiStatus status) {
    switch (status) {
        case OrderApiStatus::Unpaid:
            return "unpaid";
        case OrderApiStatus::Paid:
            return "paid";
        case OrderApiStatus::Closed:
            return "closed";
        case OrderApiStatus::Refunded:
            return "refunded";
        case OrderApiStatus::PartiallyRefunded:
            return "partially_refunded";
        case OrderApiStatus::Unknown:
            break;
    }
    return "unknown";
}

std::string order_statuses_body(const std::vector<std::string>& order_ids) {
    nlohmann::json body = nlohmann::json::object();
    body["include"] = nlohmann::json::array();
    body["order_uids"] = order_ids;
    return core::dump_json_compact(body);
}

OrderStatuses read_order_statuses(const nlohmann::json& answer) {
    OrderStatuses out;
    if (!answer.is_object()) return out;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object()) return out;
    for (const auto& [id, order] : data->items()) {
        OrderInfo info;
        if (order.is_object()) {
            info.status = status_of(order);
            info.role = role_of(order);
            info.amount = amount_of(order);
        }
        // An entry that isn't an object is still recorded, with Unknown fields and no amount, so
        // the caller can tell it from an id the answer left out.
        out[id] = info;
    }
    return out;
}

core::Task<core::Result<OrderStatuses, MarketError>> fetch_order_statuses(
    MarketClient client, std::vector<std::string> order_ids) {
    auto address = build_market_url(client, "api/orders/get");
    if (!address) co_return std::move(address).error();
    auto request = start_post_request(client, *address);
    if (!request) co_return std::move(request).error();
    request->header("X-Requested-With", "XMLHttpRequest");
    request->json(order_statuses_body(order_ids));
    auto checked = co_await send_checked(client, std::move(*request));
    if (!checked) co_return std::move(checked).error();
    auto value = core::parse_json_strict(checked->text());
    // A body that isn't valid JSON counts as a network error, while valid JSON without SUCCESS is
    // a parse error.
    if (!value) co_return MarketError::network(value.error().message());
    const auto status = value->is_object() ? value->find("status") : value->end();
    if (!value->is_object() || status == value->end() || !status->is_string() ||
        status->get_ref<const std::string&>() != "SUCCESS") {
        co_return MarketError::parse("api/orders/get ответил без SUCCESS");
    }
    co_return read_order_statuses(*value);
}

OrderPage parse_order_page(std::string_view html_text) {
    OrderPage page;
    page.lot_id = first_lot_id(html_text);
    const auto doc = html::Document::parse(html_text);
    const auto add_good = [&page](std::string line) {
        if (std::find(page.goods.begin(), page.goods.end(), line) == page.goods.end()) {
            page.goods.push_back(std::move(line));
        }
    };
    for (const auto block : html::select(doc, kOrderParamItem)) {
        const auto heading = html::select_first(block, kOrderHeading);
        if (!heading) continue;
        const std::string name = html::block_text(heading);
        const std::string key = normalize_label(name);
        // The first block with a recognised section link sets the id, kind and name, and later
        // blocks don't override them. The block still goes on to be read as a value.
        if (!page.section_id) {
            for (const auto link : html::select(block, kLink)) {
                if (const auto section = section_link(link.attr("href"))) {
                    page.section_id = section->id;
                    page.chips = section->kind == SectionKind::Chips;
                    page.section_name = html::block_text(link);
                    break;
                }
            }
        }
        // Joins the text of the children other than the heading, one line per non-empty child; the
        // paid-goods branch splits on these line breaks again.
        std::string value;
        for (const auto child : block.child_elements()) {
            if (child.is("h5")) continue;
            std::string text = html::block_text(child);
            if (text.empty()) continue;
            if (!value.empty()) value += '\n';
            value += text;
        }
        if (value.empty()) continue;
        // These keys are compared exactly, so they must be spelled the way normalize_label writes
        // them. If two blocks carry the same label, the later one replaces the text.
        if (is_one_of(key, {"краткоеописание", "shortdescription", "короткийопис"})) {
            page.short_description = std::move(value);
        } else if (is_one_of(key, {"подробноеописание", "detaileddescription", "докладнийопис"})) {
            page.description = std::move(value);
        } else if (is_one_of(key, {"оплаченныйтовар", "paidproduct", "оплаченийтовар"})) {
            // A block with placeholders is kept whole as a parameter. Its secrets reach goods
            // through the placeholder pass below, and splitting it here would mix in the text
            // around them.
            if (html::select_first(block, kPlaceholder)) {
                page.params.push_back({name, std::move(value)});
            } else {
                std::size_t start = 0;
                // For "a\nb", of size 3, the lines start at 0 and 2, then start becomes 4 and the
                // loop ends. The bound is inclusive, so a trailing break gives one more empty
                // line, which is dropped. Equal lines are all kept, unlike in add_good.
                while (start <= value.size()) {
                    auto end = value.find('\n', start);
                    if (end == std::string::npos) end = value.size();
                    std::string_view line = std::string_view(value).substr(start, end - start);
                    if (line.ends_with('\r')) line.remove_suffix(1);
                    line = core::trim(line);
                    if (!line.empty()) page.goods.emplace_back(line);
                    start = end + 1;
                }
            }
        } else {
            page.params.push_back({name, std::move(value)});
        }
    }
    // Runs over the whole document, so placeholders outside the labelled blocks count too; a text
    // already in goods isn't added twice.
    for (const auto placeholder : html::select(doc, kPlaceholder)) {
        std::string text = html::block_text(placeholder);
        if (!text.empty()) add_good(std::move(text));
    }
    for (const auto link : html::select(doc, kUserLink)) {
        auto href = link.attr("href");
        if (!href) href = link.attr("data-href");
        const auto id = user_id_of(href.value_or(""));
        if (!id) continue;
        // A user linked several times is kept once, with the name from the first link.
        const bool known = std::any_of(page.users.begin(), page.users.end(),
                                       [&](const OrderUser& user) { return user.id == *id; });
        if (!known) page.users.push_back({*id, html::block_text(link)});
    }
    return page;
}

}  // namespace zl::market

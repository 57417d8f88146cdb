/*
 * Turns the marketplace's main page into a MainPage. load_app_data fetches the page through
 * get_page, puts its text into the client's page cache and hands the same text to parse_main_page.
 * The parser takes the identifiers from the JSON in a body attribute and the visible values from
 * the markup, where the small readers give none or a default for an absent part. The currency
 * helpers at the end use the client's shared cells instead of a page.
 */
#include "zuvelo/page_main.hpp"

#include <array>
#include <memory>

#include "core/text.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_read.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

const html::StaticSelector header_sel{"header"};
const html::StaticSelector body_sel{"body"};
const html::StaticSelector user_link_sel{"a.dropdown-toggle.user-link"};
const html::StaticSelector user_name_sel{"div.user-link-name"};
const html::StaticSelector profile_link_sel{"a.user-link-dropdown"};
const html::StaticSelector img_sel{"img"};
const html::StaticSelector logout_sel{"a.menu-item-logout"};
const html::StaticSelector live_counters_sel{"#live-counters"};
const html::StaticSelector currencies_sel{"a.dropdown-toggle.menu-item-currencies"};

// Each badge list goes from the menu item's own badge to a bare badge class; the readers try the
// selectors in this order and stop at the first match.
const html::StaticSelectorList sales_badge{"a.menu-item-trade > span.badge",
                                           "span.badge.badge-trade"};
const html::StaticSelectorList purchases_badge{"a.menu-item-orders > span.badge",
                                               "span.badge.badge-orders"};
const html::StaticSelectorList chats_badge{"a.menu-item-chat > span.badge",
                                           "span.badge.badge-chat"};
const html::StaticSelectorList balance_badge{"a.menu-item-balance > span.badge",
                                             "span.badge.badge-balance"};

// Table order is priority: the first needle found wins, wherever it stands in the text, so "5 $ /
// 400 ₽" gives "₽". Needles have to be lower case, because they are searched in lower-cased text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> currency_needles{{
    {"₽", "₽"},
    {"\u00a4", "₽"},
    {"руб", "₽"},
    {"rub", "₽"},
    {"$", "$"},
    {"долл", "$"},
    {"дола", "$"},
    {"usd", "$"},
    {"€", "€"},
    {"евро", "€"},
    {"євро", "€"},
    {"eur", "€"},
}};

// A null element, a missing attribute and an empty one all end in a random tag, so the caller gets
// a non-empty tag in each case.
std::string tag_or_random(html::Element counters, std::string_view name) {
    if (counters) {
        if (const auto value = counters.attr(name); value && !value->empty()) {
            return std::string(*value);
        }
    }
    return random_tag();
}

}  // namespace

// The keys and their order come from the JsonRecord specialisation of ProfileCard, so a new field
// reaches the JSON only once it is listed there.
void write_profile_card(core::JsonTextWriter& writer, const ProfileCard& card) {
    core::write_record(writer, card);
}

std::string serialize_profile_card(const ProfileCard& card) {
    return core::write_record_compact(card);
}

core::JsonResult<AppData> read_app_data(std::string_view text) {
    return core::read_record_text<AppData>(text);
}

std::optional<std::string> detect_currency_sign(std::string_view text) {
    const auto lower = core::to_lower(text);
    for (const auto& [needle, sign] : currency_needles) {
        if (lower.find(needle) != std::string::npos) return std::string(sign);
    }
    return std::nullopt;
}

std::optional<std::string> optional_element_text(html::Element element) {
    if (!element) return std::nullopt;
    auto text = html::element_text(element);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> first_text_of(html::Element scope,
                                         std::span<const html::Selector> list) {
    for (const auto& selector : list) {
        if (const auto found = html::select_first(scope, selector)) {
            // The first selector that matches decides: if its element has no text the result is
            // none, and later selectors are not tried.
            return optional_element_text(found);
        }
    }
    return std::nullopt;
}

std::uint32_t badge_count(const std::optional<std::string>& text) {
    if (!text) return 0;
    return count_from_digits(*text).value_or(0);
}

std::pair<std::string, std::string> read_header_balance(html::Element root) {
    html::Element badge_element;
    for (const auto& selector : balance_badge.get()) {
        if ((badge_element = html::select_first(root, selector))) break;
    }
    if (const auto badge = optional_element_text(badge_element)) {
        // The raw text, so that a no-break space inside the number is dropped rather than
        // folded into a plain one.
        const auto raw = html::element_raw_text(badge_element);
        std::string amount;
        std::size_t pos = 0;
        while (pos < raw.size()) {
            const char32_t c = core::next_scalar(raw, pos);
            // The kept characters are ASCII, so the cast to char loses nothing. With a no-break
            // space as separator, "1 234,50 ₽" becomes "1234,50" and the sign is added back below.
            if ((c >= '0' && c <= '9') || c == ' ' || c == ',' || c == '-' || c == '.') {
                amount += static_cast<char>(c);
            } else if (c == U'\u2212') {
                // The typographic minus U+2212 becomes an ASCII one, so a negative balance keeps
                // its mark.
                amount += '-';
            }
        }
        const auto trimmed = core::trim(amount);
        const std::string sign = detect_currency_sign(*badge).value_or("₽");
        // "- ₽" or "... ₽" carries no number: read as a header without one.
        if (trimmed.find_first_of("0123456789") != std::string_view::npos) {
            return {std::string(trimmed) + " " + sign, sign};
        }
    }
    std::string sign = "₽";
    // Reached when no badge gave a number: the currency menu supplies only the sign, with "₽" as
    // the default, and the amount is "0".
    if (const auto menu = html::select_first(root, currencies_sel)) {
        sign = detect_currency_sign(html::element_text(menu)).value_or("₽");
    }
    return {"0 " + sign, sign};
}

std::optional<std::string> absolute_page_url(std::optional<std::string_view> link,
                                             std::string_view base) {
    if (!link) return std::nullopt;
    if (link->starts_with("https://") || link->starts_with("http://")) return std::string(*link);
    // "//host/a.png" has no scheme and would otherwise be appended to `base` as a path; it becomes
    // an https address.
    if (link->starts_with("//")) return "https://" + std::string(link->substr(2));
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(*link);
}

std::optional<std::string> read_logout_token(html::Element header) {
    const auto link = html::select_first(header, logout_sel);
    if (!link) return std::nullopt;
    const auto href = link.attr("href");
    if (!href) return std::nullopt;
    const auto at = href->find("token=");
    if (at == std::string_view::npos) return std::nullopt;
    // 6 is the length of "token=". The value runs to the next "&" or, without one, to the end:
    // "?token=ab12&x=1" gives "ab12".
    auto token = href->substr(at + 6);
    token = token.substr(0, token.find('&'));
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

core::Result<MainPage, MarketError> parse_main_page(std::string_view page, std::string_view base) {
    const auto doc = html::Document::parse(page);
    const auto root = doc.root();
    const auto header = html::select_first(doc, header_sel);
    if (!header) return MarketError::parse("нет <header>");
    const auto user_link = html::select_first(header, user_link_sel);
    // A header without a user link or name is taken as nobody being signed in, so both checks come
    // before those of the body and report Unauthorized rather than a parse error.
    if (!user_link) return MarketError::unauthorized();
    auto username = optional_element_text(html::select_first(header, user_name_sel));
    if (!username) return MarketError::unauthorized();
    const auto body = html::select_first(doc, body_sel);
    if (!body) return MarketError::parse("нет <body>");
    const auto app_attr = body.attr("data-app-data");
    if (!app_attr) return MarketError::parse("нет data-app-data");
    auto app = read_app_data(*app_attr);
    if (!app) return MarketError::parse("data-app-data: " + app.error().message());

    // The id in the JSON wins; the profile link is read only when the JSON has none, and
    // "/users/42/" then yields 42.
    std::optional<std::uint64_t> user_id = app.value().user_id;
    if (!user_id) {
        if (const auto link = html::select_first(header, profile_link_sel)) {
            if (const auto href = link.attr("href")) user_id = last_path_number(*href);
        }
    }
    if (!user_id) return MarketError::parse("не найден ID пользователя");
    // An empty token is refused like an absent one, so a returned MainPage always carries a
    // non-empty csrf_token.
    const auto& csrf = app.value().csrf_token;
    if (!csrf || csrf->empty()) return MarketError::parse("нет csrf-token");

    MainPage main;
    main.csrf_token = *csrf;
    main.locale = app.value().locale;
    main.profile.id = *user_id;
    main.profile.username = std::move(*username);
    auto image = html::select_first(user_link, img_sel);
    if (!image) image = html::select_first(header, img_sel);
    if (image) main.profile.avatarUrl = absolute_page_url(image.attr("src"), base);
    main.logout_token = read_logout_token(header);
    auto [balance, currency] = read_header_balance(root);
    main.profile.balance = std::move(balance);
    main.profile.currency = std::move(currency);
    const auto counters = html::select_first(doc, live_counters_sel);
    main.live_tags.orders_tag = tag_or_random(counters, "data-orders");
    main.live_tags.chat_tag = tag_or_random(counters, "data-chat");
    main.profile.activeSales = badge_count(first_text_of(root, sales_badge.get()));
    main.profile.activePurchases = badge_count(first_text_of(root, purchases_badge.get()));
    main.profile.unreadChats = badge_count(first_text_of(root, chats_badge.get()));
    return main;
}

core::Task<core::Result<MainPage, MarketError>> load_app_data(MarketClient client) {
    const auto fetched_at = client.pages().clock().steady_now();
    auto page = co_await get_page(client, "");
    if (!page) co_return std::move(page).error();
    auto text = std::make_shared<const std::string>(std::move(page).value());
    // The page is stored before it is parsed, so it is in the cache even when parse_main_page
    // returns an error. The cache is not consulted here: each call goes to get_page.
    client.pages().store_page("", std::chrono::seconds(300), fetched_at, text);
    co_return parse_main_page(*text, client.site().base.text);
}

void remember_currency_sign(const MarketClient& client, std::optional<std::string_view> sign) {
    if (!sign || core::trim(*sign).empty()) return;
    client.currency_sign().set(std::string(*sign));
}

// get_page fills this cell from any fetched page that has a balance item, not only from the main
// page.
std::optional<std::string> header_balance_text(const MarketClient& client) {
    return client.header_balance().get();
}

std::optional<std::string> account_currency_sign(const MarketClient& client) {
    if (auto remembered = client.currency_sign().get()) return remembered;
    const auto balance = client.header_balance().get();
    if (!balance) return std::nullopt;
    // Only the signs themselves are looked for, not words. A balance such as "0" gives none,
    // unlike read_header_balance, which falls back to "₽".
    for (const std::string_view sign : {"₽", "$", "€"}) {
        if (balance->find(sign) != std::string::npos) return std::string(sign);
    }
    return std::nullopt;
}

}  // namespace zl::market

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

// The main page: who is signed in, the CSRF token and the header's counters.
namespace zl::market {

// The "data-app-data" object of the page's body.
struct AppData {
    std::optional<std::uint64_t> user_id;
    std::optional<std::string> csrf_token;
    std::optional<std::string> locale;
};

// The account as the page header shows it; sent to the interface as JSON.
struct ProfileCard {
    std::uint64_t id = 0;
    std::string username;
    std::optional<std::string> avatarUrl;
    std::string balance;
    std::string currency;
    std::uint32_t activeSales = 0;
    std::uint32_t activePurchases = 0;
    std::uint32_t unreadChats = 0;
    friend bool operator==(const ProfileCard&, const ProfileCard&) = default;
};

struct LiveTags {
    std::string orders_tag;
    std::string chat_tag;
    std::optional<std::string> extra_tag;
};

struct MainPage {
    ProfileCard profile;
    std::string csrf_token;
    LiveTags live_tags;
    std::optional<std::string> locale;
    std::optional<std::string> logout_token;
};

// Compact JSON with the eight keys in order, a missing avatar as null.
std::string serialize_profile_card(const ProfileCard& card);
void write_profile_card(core::JsonTextWriter& writer, const ProfileCard& card);

core::JsonResult<AppData> read_app_data(std::string_view text);

// Reads a fetched main page; `base` makes the avatar address absolute.
core::Result<MainPage, MarketError> parse_main_page(std::string_view page, std::string_view base);

// Reads the main page (cached for 300 s under the empty path) into a MainPage.
core::Task<core::Result<MainPage, MarketError>> load_app_data(MarketClient client);

// "₽", "$" or "€" named anywhere in the text (signs or words), or none.
std::optional<std::string> detect_currency_sign(std::string_view text);
// (balance text, currency sign) of the page header.
std::pair<std::string, std::string> read_header_balance(html::Element root);
// Collapsed text of the first element of the first selector that matches anything.
std::optional<std::string> first_text_of(html::Element scope, std::span<const html::Selector> list);
std::uint32_t badge_count(const std::optional<std::string>& text);
std::optional<std::string> optional_element_text(html::Element element);
std::optional<std::string> absolute_page_url(std::optional<std::string_view> link,
                                             std::string_view base);
std::optional<std::string> read_logout_token(html::Element header);

// The client's remembered currency sign and header balance.
void remember_currency_sign(const MarketClient& client, std::optional<std::string_view> sign);
std::optional<std::string> header_balance_text(const MarketClient& client);
std::optional<std::string> account_currency_sign(const MarketClient& client);

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::AppData> {
    static constexpr std::string_view expecting = "struct AppData";
    static constexpr auto fields = std::tuple{
        field("userId", &zl::market::AppData::user_id),
        field("csrf-token", &zl::market::AppData::csrf_token),
        field("locale", &zl::market::AppData::locale),
    };
    static zl::market::AppData defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::ProfileCard> {
    using C = zl::market::ProfileCard;
    static constexpr std::string_view expecting = "struct ProfileCard";
    static constexpr auto fields = std::tuple{
        required_field("id", &C::id),
        required_field("username", &C::username),
        field("avatarUrl", &C::avatarUrl),
        required_field("balance", &C::balance),
        required_field("currency", &C::currency),
        required_field("activeSales", &C::activeSales),
        required_field("activePurchases", &C::activePurchases),
        required_field("unreadChats", &C::unreadChats),
    };
    static C defaults() { return {}; }
};

/*
 * Turns the HTML of a section's showcase into offers and filters. load_section_page gets the page
 * through the cache and passes its text to parse_section_page, which finds the showcase block,
 * converts its rows one by one with parse_showcase_offer and then reads the filter form. A row
 * without its essentials is dropped silently, whereas a page without a showcase is an error and a
 * missing filter form just leaves the filters empty. The seller's age is free text in Russian or
 * English and is converted to days by seller_days.
 */
#include "zuvelo/showcase.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_read.hpp"

namespace zl::market {

namespace {

const html::StaticSelector showcase_sel{"div.showcase"};
const html::StaticSelector showcase_rows_sel{"a.tc-item"};
const html::StaticSelector filter_form_sel{"div.showcase-filters form"};
const html::StaticSelector seller_link_sel{"div.tc-user [data-href*=\"/users/\"]"};
const html::StaticSelector rating_stars_sel{"div.rating-stars"};
const html::StaticSelector star_icon_sel{"i.fas"};
const html::StaticSelector mini_count_sel{"span.rating-mini-count"};
const html::StaticSelector user_reviews_sel{"div.media-user-reviews"};
const html::StaticSelector user_name_sel{"div.media-user-name"};
const html::StaticSelector showcase_desc_sel{"div.tc-desc-text"};
const html::StaticSelector server_sel{"div.tc-server"};
const html::StaticSelector side_sel{"div.tc-side"};
const html::StaticSelector amount_sel{"div.tc-amount"};
const html::StaticSelector user_info_sel{"div.media-user-info"};

// Prefixes cover the inflected forms: "год" also takes "года", and "д" takes "день", "дня" and
// "дней". The word must already be in lower case. A year counts 365 days and a month 30, and an
// unknown unit gives 0.
std::uint32_t unit_multiplier(std::string_view unit) {
    for (const std::string_view prefix : {"лет", "год", "year"}) {
        if (unit.starts_with(prefix)) return 365;
    }
    for (const std::string_view prefix : {"месяц", "month"}) {
        if (unit.starts_with(prefix)) return 30;
    }
    for (const std::string_view prefix : {"недел", "week"}) {
        if (unit.starts_with(prefix)) return 7;
    }
    for (const std::string_view prefix : {"д", "day"}) {
        if (unit.starts_with(prefix)) return 1;
    }
    return 0;
}

// A word of small Cyrillic letters and ASCII other than capitals (the usual «года»,
// «месяцев», «years») is its own lower case; only other words go through ICU.
std::string lower_word(std::string_view word) {
    // Walks the UTF-8 bytes. The letters а-п are D0 B0-BF, and р-я with ё lie within D1 80-9F.
    // "года" passes and is copied, while "Года" starts with D0 93 and goes to to_lower.
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') return core::to_lower(word);
            continue;
        }
        // A lead byte at the very end gets 0 as its partner, which is in neither range, so nothing
        // is read past the word.
        const auto next = i + 1 < word.size() ? static_cast<unsigned char>(word[i + 1]) : 0;
        const bool small_cyrillic = (c == 0xD0 && next >= 0xB0 && next <= 0xBF) ||
                                    (c == 0xD1 && next >= 0x80 && next <= 0x9F);
        if (!small_cyrillic) return core::to_lower(word);
        ++i;
    }
    return std::string(word);
}

}  // namespace

// The first word that reads as a number decides and later ones are not looked at: "1 год 2 месяца"
// gives 365. A number without a known unit after it gives 0, not none.
std::optional<std::uint32_t> seller_days(std::string_view text) {
    // Lower-casing keeps white space and digits where they are, so the words are found in
    // the text as it stands and only the unit word is lower-cased.
    const auto words = split_white(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto number = parse_u32(words[i]);
        if (!number) continue;
        const std::uint32_t multiplier =
            i + 1 < words.size() ? unit_multiplier(lower_word(words[i + 1])) : 0;
        // The product is formed in 64 bits and capped: 20000000 years would be 7300000000 days,
        // which does not fit 32 bits, and gives 4294967295.
        const std::uint64_t days = std::uint64_t{*number} * multiplier;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(days, std::numeric_limits<std::uint32_t>::max()));
    }
    // Reached only when no word is a number. A text that still mentions the site counts as 0 days;
    // anything else is unknown.
    const auto lower = core::to_lower(text);
    if (lower.find("сайте") != std::string::npos || lower.find("site") != std::string::npos) {
        return 0;
    }
    return std::nullopt;
}

// Offer id, price and seller are required, and the function returns as soon as one is missing. The
// names bound from select_first_each match its selectors by position, so a new selector needs its
// name at the same place in the list.
std::optional<ShowcaseOffer> parse_showcase_offer(html::Element row) {
    ShowcaseOffer offer;
    const auto id = element_offer_id(row);
    if (!id) return std::nullopt;
    offer.id = *id;
    // One walk over the row finds the first element of every field.
    const auto [price_el, seller_link, stars, mini_count, user_reviews, user_name, desc, server,
                side, amount, user_info] =
        html::select_first_each(row, row_price_selector(), seller_link_sel, rating_stars_sel,
                                mini_count_sel, user_reviews_sel, user_name_sel, showcase_desc_sel,
                                server_sel, side_sel, amount_sel, user_info_sel);
    auto price = price_of(price_el);
    if (!price) return std::nullopt;
    offer.price = price->amount;
    offer.currency = std::move(price->currency);
    // Every match carries "data-href": the selector asks for it.
    const auto href = seller_link ? seller_link.attr("data-href") : std::nullopt;
    const auto seller = href ? last_path_number(*href) : std::nullopt;
    if (!seller) return std::nullopt;
    offer.sellerId = *seller;

    // rated records that the stars block exists, which keeps a seller with zero filled stars apart
    // from one without a rating. The cap at 5 comes before the narrowing to eight bits, where a
    // count of 256 would turn into 0.
    if (stars) {
        offer.rated = true;
        offer.stars =
            static_cast<std::uint8_t>(std::min<std::size_t>(html::count(stars, star_icon_sel), 5));
    }
    // The short counter is preferred and the longer review text is the fallback; a text without a
    // readable number counts as 0 reviews.
    if (const auto reviews = mini_count ? mini_count : user_reviews) {
        offer.reviews = count_from_digits(html::element_text(reviews)).value_or(0);
    }
    offer.sellerName = html::element_text(user_name);
    offer.description = html::element_text(desc);
    // Only the exact value "1" means online; a missing attribute is an empty optional and compares
    // unequal.
    offer.online = row.attr("data-online") == std::optional<std::string_view>("1");
    offer.server = nonempty_text(server);
    offer.side = nonempty_text(side);
    offer.autoDelivery = row.attr("data-auto") == std::optional<std::string_view>("1");
    // Stays none without an amount cell or a readable number, so an unknown amount differs from 0.
    if (amount) offer.amount = count_from_digits(html::element_text(amount));
    if (user_info) offer.sellerDays = seller_days(html::element_text(user_info));
    for (const auto attribute : row.attributes()) {
        if (!attribute.name.starts_with("data-")) continue;
        // Five is the length of "data-", so "data-server" is stored as "server". "data-online" and
        // "data-auto" land here too, besides their own fields. If a name repeats, the last value
        // stays.
        offer.attributes.insert_or_assign(std::string(attribute.name.substr(5)),
                                          std::string(html::trim_white_space(attribute.value)));
    }
    return offer;
}

// The result holds strings and numbers of its own, so it may outlive both the page text and the
// parsed document.
core::Result<SectionPage, MarketError> parse_section_page(std::string_view page) {
    const auto doc = html::Document::parse_borrowed(page);
    const auto showcase = html::select_first(doc, showcase_sel);
    if (!showcase) return MarketError::parse("на странице раздела нет витрины лотов");
    SectionPage section;
    if (const auto game = showcase.attr("data-game")) section.gameId = parse_u64(*game);
    const auto rows = html::select(showcase, showcase_rows_sel);
    // The row count is an upper bound, as unusable rows are skipped below.
    section.offers.reserve(rows.size());
    for (const auto row : rows) {
        if (auto offer = parse_showcase_offer(row)) section.offers.push_back(std::move(*offer));
    }
    // The form is searched in the whole document and not under the showcase element, and the field
    // conditions are likewise read from the root.
    if (const auto form = html::select_first(doc, filter_form_sel)) {
        section.filters = read_filter_form(form, read_field_visibility(doc.root()));
    }
    return section;
}

core::Task<core::Result<SectionPage, MarketError>> load_section_page(MarketClient client,
                                                                     std::uint64_t node) {
    // The path starts with "lots/", one of the prefixes save_offer invalidates, so a showcase
    // cached before a save is not served after it. Keep the two in step.
    auto page = co_await get_page_cached(client, "lots/" + std::to_string(node) + "/",
                                         std::chrono::seconds(3));
    if (!page) co_return std::move(page).error();
    co_return parse_section_page(*page.value());
}

}  // namespace zl::market

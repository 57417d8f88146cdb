#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/market_url.hpp"
#include "zuvelo/offer_page.hpp"

// Reading another seller's offer for a copy: its number, its English page and its images.
namespace zl::market {

// Where the marketplace serves uploaded images: "https://static.zuvelo.com/", or
// ZUVELO_STATIC_URL (https, path "/"), read once; an unusable address stops the program.
const Url& static_base_address();
// Points the image host elsewhere (a test's fake), for the rest of the process.
void set_static_base_address(Url base);
// https, the image host's name exactly, and its port (so a link written with the default
// port counts as one without a port).
bool is_static_address(const Url& base, const Url& address);

enum class OfferLinkFault { Link, Currency };

// The offer number of a pasted link or bare number. A link into the currency sections
// ("/chips/") with a number is Currency; no usable "id=" number is Link.
core::Result<std::uint64_t, OfferLinkFault> parse_offer_link(std::string_view link);

// The cookie-less client for public pages of the client's marketplace.
core::Result<core::HttpClient, MarketError> plain_client_for(const MarketClient& client);

// The offer's English page through the cookie-less client; nothing on any failure.
core::Task<std::optional<BorrowedOffer>> read_offer_in_english(MarketClient client,
                                                               std::uint64_t offer_id);

inline constexpr std::size_t max_offer_image_bytes = 20u << 20;

struct FetchedImage {
    std::string bytes;
    std::string type;  // "image/...", lower case, without parameters
};

// The "Content-Type" value as an image type: cut at ";", trimmed, lower-cased; empty when
// the header is missing or holds other than printable ASCII, spaces and tabs.
std::string image_type_of(std::optional<std::string_view> header);

// One image of another offer, from the marketplace's image host only; nothing when the
// link is elsewhere, the answer is no image or it is larger than max_offer_image_bytes
// (an announced larger size is refused before the body is read).
core::Task<std::optional<FetchedImage>> fetch_offer_image(core::Runtime& runtime,
                                                          core::HttpClient http,
                                                          const Url& static_base, std::string link);

// The seller's price for a buyer's `amount` when the calculator asks `lowest` for 1000:
// rounded to cents half away from zero, written without trailing zeros.
std::string seller_price_text(double amount, double lowest);

}  // namespace zl::market

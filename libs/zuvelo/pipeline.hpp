#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// Ordered (name, value) pairs of a form, as a browser submits them.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The client's marketplace address for a path (see build_market_url of the site).
core::Result<std::string, MarketError> build_market_url(const MarketClient& client,
                                                        std::string_view path);

// Banned, or Network while the account's proxy is paused; nothing is sent then.
core::Result<void, MarketError> check_client_gates(const MarketClient& client);

// A request for the address, moved onto the relay for a relay client, after the gates.
core::Result<core::HttpRequest, MarketError> start_get_request(const MarketClient& client,
                                                               std::string_view address);
core::Result<core::HttpRequest, MarketError> start_post_request(const MarketClient& client,
                                                                std::string_view address);

// Sends through the client's HTTP client on the runtime's blocking pool.
core::Task<core::Result<core::HttpResponse, core::HttpError>> send_request(
    MarketClient client, core::HttpRequest request);

// Network with the failure's text and causes; counted under its transport label, except a
// failure while reading the body (too large, undecodable), which is not counted.
MarketError map_transport_error(const MarketClient& client, const core::HttpError& error);
// The same without counting.
MarketError network_error(const core::HttpError& error);

// Counts the answer, classifies it, stamps a success and latches a ban.
core::Result<core::HttpResponse, MarketError> check_market_response(const MarketClient& client,
                                                                    core::HttpResponse answer);

// send_request, then check_market_response; a failed send as map_transport_error gives it.
core::Task<core::Result<core::HttpResponse, MarketError>> send_checked(MarketClient client,
                                                                       core::HttpRequest request);

// One GET of a marketplace path, checked; the body is capped at `max_body` (pages by
// default, the export archive with its own cap).
core::Task<core::Result<core::HttpResponse, MarketError>> send_get(
    MarketClient client, std::string path, std::optional<std::size_t> max_body = std::nullopt);

// The page as text in its charset; the header balance is taken from it.
core::Task<core::Result<std::string, MarketError>> get_page(MarketClient client, std::string path);

// The balance badge of a page's raw text: nothing when the page has no balance item
// (the cell keeps its text), "0" for an item without a badge or an empty one.
std::optional<std::string> scan_header_balance(std::string_view page);
void update_header_balance(SharedText& cell, std::string_view page);

// An AJAX form post answered with JSON.
core::Task<core::Result<nlohmann::json, MarketError>> post_form(MarketClient client,
                                                                std::string path, FormPairs form);

// The marketplace's answer time to a HEAD of its base address in milliseconds; Status
// for a 5xx answer. Neither counted nor classified.
core::Task<core::Result<std::uint32_t, MarketError>> ping_marketplace(
    core::Runtime& runtime, core::HttpClient http, std::shared_ptr<const MarketSite> site);

// Ten random characters of "a"-"z" and "0"-"9".
std::string random_tag();

}  // namespace zl::market

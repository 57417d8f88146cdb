#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "suppliers/supplier_http.hpp"

// The top-up supplier, as far as the desktop program reaches it: proving the seller's login
// by the balance. Orders and everything else there are the server's work. Every failure is
// a sentence for the seller.
namespace zl::suppliers {

// One address serves the API and the site: ZUVELO_TOPUP_URL, else the built-in one.
inline constexpr std::string_view default_topup_url = "https://topup.games";
std::string topup_url_from_env();

// Made for one check and dropped after it; no token is kept, every call logs in afresh.
struct TopupClient {
    std::string address;   // scheme and host; API paths are appended as they stand
    std::string username;  // trimmed
    std::string password;  // as the seller typed it
    core::HttpClient http;
};
// A client for one check: the username trimmed, the password kept as given.
TopupClient make_topup_client(std::string address, std::string_view username, std::string password,
                              core::HttpClient http);

// The log-in body: {"password","username"}, compact, keys in byte order.
std::string topup_login_body(const TopupClient& client);

// POST "/api/token"; the "access_token" string of the answer ("" counts).
core::Task<SupplierResult<std::string>> fetch_topup_token(core::Runtime& runtime,
                                                          TopupClient client);
// A fresh token, then POST `path` with it; the answer's JSON.
core::Task<SupplierResult<nlohmann::json>> call_topup_api(core::Runtime& runtime,
                                                          TopupClient client, std::string path);
// POST "/api/check_balance": the whole answer is the balance, a number or a decimal text.
core::Task<SupplierResult<double>> fetch_topup_balance(core::Runtime& runtime, TopupClient client);

// An answer's JSON: a 2xx body must be JSON; any other status is its failure.
SupplierResult<nlohmann::json> read_topup_answer(std::uint16_t status, std::string_view text);
// The balance in a balance answer: a JSON number, or a string holding a decimal number
// (a point, never a comma); finite.
SupplierResult<double> read_topup_balance(const nlohmann::json& answer);

}  // namespace zl::suppliers

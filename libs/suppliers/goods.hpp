#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/runtime.hpp"
#include "suppliers/supplier_http.hpp"

// The goods supplier, as far as the desktop program reaches it: proving the seller's key by
// the balance. Buying and everything else there are the server's work. Every failure is a
// sentence for the seller.
namespace zl::suppliers {

// The API base (path "/api/v1"): ZUVELO_GOODS_URL, else the built-in one. The bot page where
// the supplier hands out keys is built in.
inline constexpr std::string_view default_goods_url = "https://api.foxgoods.shop/api/v1";
inline constexpr std::string_view goods_bot_link = "https://t.me/foxgoods_bot";
std::string goods_url_from_env();

// Made for one check and dropped after it.
struct FoxClient {
    std::string api_base;  // API paths are appended as they stand
    std::string key;       // trimmed
    core::HttpClient http;
};
FoxClient make_fox_client(std::string api_base, std::string_view key, core::HttpClient http);

// GET `path` with the key as a bearer; the answer's "data".
core::Task<SupplierResult<nlohmann::json>> call_fox_api(core::Runtime& runtime, FoxClient client,
                                                        std::string path);
// GET "/me?currency=RUB": "balance_kopeks" of the data, a whole number from 0 up.
core::Task<SupplierResult<std::uint64_t>> fetch_fox_balance(core::Runtime& runtime,
                                                            FoxClient client);

// An answer: its "data" for a 2xx status, else the failure its status and error name.
SupplierResult<nlohmann::json> read_fox_answer(std::uint16_t status, std::string_view text);
// A 2xx body: JSON, an object, with "data" (any value, null included).
SupplierResult<nlohmann::json> read_fox_data(std::string_view text);
// A failed answer's sentence, by status and the code at "/error/code".
SupplierFailure read_fox_error(std::uint16_t status, std::string_view text);
// "balance_kopeks" of the data: an unsigned JSON integer, nothing else.
SupplierResult<std::uint64_t> read_fox_balance(const nlohmann::json& data);

}  // namespace zl::suppliers

#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/form_fields.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

// What the marketplace answered to "lots/offerSave".
struct SaveAnswer {
    std::vector<std::pair<std::string, std::string>> errors;  // (field, message)
    std::optional<std::string> error;
    bool done = false;

    friend bool operator==(const SaveAnswer&, const SaveAnswer&) = default;
};

// The commission calculator's answer.
struct CommissionQuote {
    std::vector<CalcMethod> methods;  // by position, stable
    std::optional<double> min_price;
};

// Posts the editor values (with the minimum-price rule applied) and drops the cached
// "users/" and "lots/" pages whatever the outcome. A refused save is a SaveAnswer.
core::Task<core::Result<SaveAnswer, MarketError>> save_offer(MarketClient client,
                                                             FormFields values);

// Raises a price below the currency's smallest step to that step; a deleted lot, the
// special section and an unreadable price are left alone.
void apply_min_price(FormFields& values, const std::optional<std::string>& currency_sign);
// 0.01 for dollar and euro signs and codes, 1 for every other sign.
double min_price_step(std::string_view currency_sign);
// The form belongs to section 1086, which the price rule never touches.
bool is_special_node(const FormFields& values);

SaveAnswer read_save_answer(const nlohmann::json& answer);
core::Result<void, MarketError> check_offer_save(const nlohmann::json& answer);

// The price in the calculator's form: positional, shortest, no point for whole numbers.
std::string calc_price_text(double price);
core::Task<core::Result<CommissionQuote, MarketError>> calc_offer_price(MarketClient client,
                                                                        std::uint64_t node,
                                                                        double price);
// Reads a "lots/calc" answer (the part of calc_offer_price after the request).
core::Result<CommissionQuote, MarketError> read_calc_answer(const nlohmann::json& answer);

// The multipart upload of one image.
struct ImageUpload {
    std::string content_type;
    std::string boundary;
    std::string body;
};
// The body for the bytes and type with the given boundary token (random in use).
ImageUpload build_image_upload(std::string_view bytes, std::string_view content_type,
                               std::string_view token);
// The new image's file id.
core::Task<core::Result<std::string, MarketError>> upload_offer_image(MarketClient client,
                                                                      std::string bytes,
                                                                      std::string content_type);

}  // namespace zl::market

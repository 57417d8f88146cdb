/*
 * Sends an edited offer, a commission query and an offer picture to the marketplace and turns the
 * JSON replies into typed results. The two form posts run alike: the form is built, post_form
 * sends it, and a failed request is passed on before a separate reader looks at the JSON. The
 * picture upload builds its own multipart body and request, and handles status 400 itself. The
 * readers take plain JSON and do no input or output. A save that the marketplace refuses is still
 * a value from save_offer; check_offer_save is what turns such an answer into an error.
 */
#include "zuvelo/save.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/http_async.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "zuvelo/answer_json.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

// Accepts a decimal comma: " 0,5 " is trimmed and becomes "0.5" before parse_decimal sees it.
std::optional<double> read_price_text(std::string_view text) {
    std::string value(core::trim(text));
    std::replace(value.begin(), value.end(), ',', '.');
    return parse_decimal(value);
}

// Picks only the extension of the uploaded file's name. The comparison is case-sensitive, so
// "image/JPEG" ends as "png", just like a type not listed here.
std::string_view image_extension(std::string_view type) {
    if (type == "image/jpeg") return "jpg";
    if (type == "image/webp") return "webp";
    if (type == "image/gif") return "gif";
    if (type == "image/bmp") return "bmp";
    return "png";
}

// The accepted type is copied into a header line of the multipart body, so only letters, digits,
// "+", "-" and "." may follow the prefix; a line break or ";" there would change the header.
// "image/svg+xml" passes, a bare "image/" does not.
bool usable_image_type(std::string_view type) {
    constexpr std::string_view prefix = "image/";
    if (type.size() <= prefix.size() || !type.starts_with(prefix)) return false;
    return std::all_of(type.begin() + prefix.size(), type.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

// Symbols count anywhere in the sign, so "US$" gives 0.01, while the codes must be the whole
// trimmed text in either case: "usd" matches, "USD 5" does not.
double min_price_step(std::string_view currency_sign) {
    const std::string sign = core::to_upper(core::trim(currency_sign));
    if (sign.find('$') != std::string::npos || sign.find("€") != std::string::npos ||
        sign == "USD" || sign == "EUR") {
        return 0.01;
    }
    return 1;
}

// The number is compared as trimmed text, so " 1086 " matches and "01086" does not.
bool is_special_node(const FormFields& values) {
    for (const auto& [name, value] : values) {
        if (name == "node_id" && core::trim(value) == "1086") return true;
    }
    return false;
}

// Changes at most the first "price" field, in place. Without a currency sign the step is unknown
// and the price stays as typed.
void apply_min_price(FormFields& values, const std::optional<std::string>& currency_sign) {
    if (!currency_sign || values.empty()) return;
    for (const auto& [name, value] : values) {
        if (name == "deleted" && value == "1") return;
    }
    if (is_special_node(values)) return;
    const double step = min_price_step(*currency_sign);
    const auto price = std::find_if(values.begin(), values.end(),
                                    [](const auto& p) { return p.first == "price"; });
    if (price == values.end()) return;
    const auto number = read_price_text(price->second);
    // NaN fails every comparison, so without the isfinite test it would be overwritten with the
    // step. The 1e-9 margin lets a price that differs from the step only by binary rounding stay
    // as typed. With a step of 1, "0,5" is raised, and so are zero and negative prices.
    if (!number || !std::isfinite(*number) || *number >= step - 1e-9) return;
    price->second = format_price(step);
}

// Reads each part on its own and skips what has the wrong shape, so a malformed answer gives an
// empty SaveAnswer with done false and no failure.
SaveAnswer read_save_answer(const nlohmann::json& answer) {
    SaveAnswer out;
    if (const auto* errors = member(answer, "errors"); errors && errors->is_array()) {
        for (const auto& entry : *errors) {
            // An entry is a [field, message] list; further elements are ignored, and one bad entry
            // does not cost the others.
            if (entry.is_array() && entry.size() >= 2 && entry[0].is_string() &&
                entry[1].is_string()) {
                out.errors.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
            }
        }
    }
    if (const auto* error = member(answer, "error");
        error && error->is_string() && !error->get_ref<const std::string&>().empty()) {
        out.error = error->get<std::string>();
    }
    if (const auto* done = member(answer, "done")) {
        out.done = (done->is_boolean() && done->get<bool>()) || is_nonzero_i64(*done);
    }
    return out;
}

// The order sets the priority: done wins even if errors are listed, then comes the first field
// message without its field name, then the general error, then a fixed text. With done false,
// errors [["price","Too low"]] and error "Bad", the result is "Too low".
core::Result<void, MarketError> check_offer_save(const nlohmann::json& answer) {
    auto read = read_save_answer(answer);
    if (read.done) return {};
    if (!read.errors.empty()) return MarketError::other(read.errors.front().second);
    if (read.error) return MarketError::other(*read.error);
    return MarketError::other("Zuvelo не подтвердил сохранение лота");
}

core::Task<core::Result<SaveAnswer, MarketError>> save_offer(MarketClient client,
                                                             FormFields values) {
    apply_min_price(values, account_currency_sign(client));
    auto posting = post_form(client, "lots/offerSave", std::move(values));
    auto answer = co_await std::move(posting);
    // Both prefixes are dropped before the answer is checked, because a request that failed on the
    // way back may still have changed the offer on the server.
    invalidate_pages(client, "users/");
    invalidate_pages(client, "lots/");
    if (!answer) co_return std::move(answer).error();
    co_return read_save_answer(*answer);
}

std::string calc_price_text(double price) {
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, price, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

core::Result<CommissionQuote, MarketError> read_calc_answer(const nlohmann::json& answer) {
    // The error is looked at before the methods. True takes its text from "msg" or a fixed
    // message, a string is the message itself, and false or another type lets the reading go on.
    if (const auto* error = member(answer, "error")) {
        if (error->is_boolean() && error->get<bool>()) {
            const auto* msg = member(answer, "msg");
            if (msg && msg->is_string()) return MarketError::other(msg->get<std::string>());
            return MarketError::other("Zuvelo не посчитал комиссию");
        }
        if (error->is_string()) return MarketError::other(error->get<std::string>());
    }
    const auto* methods = member(answer, "methods");
    // Only a missing or non-list "methods" fails; an empty list gives a quote without methods.
    if (!methods || !methods->is_array()) return MarketError::parse("lots/calc без methods");
    CommissionQuote quote;
    for (const auto& entry : *methods) {
        if (auto method = parse_calc_method(entry)) quote.methods.push_back(std::move(*method));
    }
    // Stable sorting keeps methods of equal position in the answer's order: positions 2, 1 (a), 1
    // (b) become a, b, 2.
    std::stable_sort(quote.methods.begin(), quote.methods.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    const auto* min = member(answer, "minPrice");
    // The second spelling is tried only when the first is not found. A minimum that is no string
    // or cannot be read as money leaves min_price empty and the quote still succeeds.
    if (!min) min = member(answer, "min_price");
    if (min && min->is_string()) {
        if (auto money = parse_money(min->get_ref<const std::string&>())) {
            quote.min_price = money->amount;
        }
    }
    return quote;
}

core::Task<core::Result<CommissionQuote, MarketError>> calc_offer_price(MarketClient client,
                                                                        std::uint64_t node,
                                                                        double price) {
    // The price goes out as given; the minimum-price rule of save_offer is not applied here.
    FormPairs form{{"nodeId", std::to_string(node)}, {"price", calc_price_text(price)}};
    auto posting = post_form(client, "lots/calc", std::move(form));
    auto answer = co_await std::move(posting);
    if (!answer) co_return std::move(answer).error();
    co_return read_calc_answer(*answer);
}

ImageUpload build_image_upload(std::string_view bytes, std::string_view content_type,
                               std::string_view token) {
    ImageUpload upload;
    // The fallback also decides the file name, because image_extension gets this type and not the
    // caller's: an unusable type yields "image.png" with "image/png".
    const std::string type =
        usable_image_type(content_type) ? std::string(content_type) : std::string("image/png");
    // The boundary must not occur within the image bytes, or the receiver would end the part
    // there; nothing here checks that, so it rests on the token.
    upload.boundary = "----ZuveloLauncher" + std::string(token);
    upload.content_type = "multipart/form-data; boundary=" + upload.boundary;
    std::string& body = upload.body;
    body.reserve(bytes.size() + 256);
    // Inside the body the boundary takes two more leading dashes, and the closing one two trailing
    // dashes as well. The empty line after Content-Type ends the part's headers, and the line
    // break before the closing boundary belongs to the delimiter, not to the image.
    body += "--" + upload.boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"image.";
    body += image_extension(type);
    body += "\"\r\n";
    body += "Content-Type: " + type + "\r\n\r\n";
    body += bytes;
    body += "\r\n--" + upload.boundary + "--\r\n";
    return upload;
}

core::Task<core::Result<std::string, MarketError>> upload_offer_image(MarketClient client,
                                                                      std::string bytes,
                                                                      std::string content_type) {
    auto upload = build_image_upload(bytes, content_type, random_tag());
    bytes.clear();
    auto address = build_market_url(client, "file/addOfferImage");
    if (!address) co_return std::move(address).error();
    auto request = start_post_request(client, *address);
    if (!request) co_return std::move(request).error();
    request->header("X-Requested-With", "XMLHttpRequest");
    // This header names the boundary used in the body, so both must come from the same ImageUpload
    // or the server cannot split it.
    request->header("Content-Type", upload.content_type);
    request->body = std::move(upload.body);
    auto sending = send_request(client, std::move(*request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return map_transport_error(client, answer.error());
    // Status 400 is taken out before check_market_response so that the marketplace's own "msg" can
    // reach the user. A body that is not JSON is replaced by a null value and ends in the fixed
    // message.
    if (answer->status == 400) {
        auto refusal = core::parse_json_strict(answer->text());
        const nlohmann::json value = refusal ? std::move(refusal).value() : nlohmann::json();
        const auto* msg = member(value, "msg");
        if (msg && msg->is_string()) co_return MarketError::other(msg->get<std::string>());
        co_return MarketError::other("Zuvelo не принял картинку");
    }
    auto checked = check_market_response(client, std::move(answer).value());
    if (!checked) co_return std::move(checked).error();
    auto value = core::parse_json_strict(checked->text());
    // A reply that is not JSON counts as a network error, while valid JSON without a usable
    // "fileId" is a parse error.
    if (!value) co_return MarketError::network(value.error().message());
    const auto* id = member(*value, "fileId");
    // The id may come as a number or a string; a number is returned as its JSON text, so 123 gives
    // "123".
    if (id && id->is_number()) co_return core::dump_json_compact(*id);
    if (id && id->is_string() && !id->get_ref<const std::string&>().empty()) {
        co_return id->get<std::string>();
    }
    co_return MarketError::parse("file/addOfferImage ответил без fileId");
}

}  // namespace zl::market

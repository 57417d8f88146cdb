/*
 * Sorts one reply of the translation service into a translation, a used-up quota or a failure with
 * a text to show. The checks run from the outside in: transport error, HTTP status, JSON form,
 * then the fields. The quota signs are tested before success, since a quota notice can arrive in
 * the field meant for the translation. Missing or mistyped fields become 0 or an empty text and so
 * end up as a failure.
 */
#include "translator/service.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json_value.hpp"
#include "core/text.hpp"

namespace zl::translator {

namespace {

// A number without sign, fraction or exponent, or a text holding one ("+200", " 200 ").
std::uint64_t read_status(const nlohmann::json& answer) {
    const auto found = answer.find("responseStatus");
    // 0 stands for a status that is absent or unreadable, and no branch of the caller takes it for
    // success.
    if (found == answer.end()) return 0;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (!found->is_string()) return 0;
    std::string_view text = core::trim(found->get_ref<const std::string&>());
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap: a text one above the 64-bit maximum
        // is read as 0, while the maximum itself still passes.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::string read_translated_text(const nlohmann::json& answer) {
    const auto data = answer.find("responseData");
    if (data == answer.end() || !data->is_object()) return {};
    const auto text = data->find("translatedText");
    return text != data->end() && text->is_string() ? text->get<std::string>() : std::string();
}

}  // namespace

ServiceOutcome read_service_answer(const core::Result<core::HttpResponse, core::HttpError>& sent) {
    if (!sent.ok()) return Failed{core::http_failure_text(sent.error())};
    const core::HttpResponse& response = sent.value();
    // Decided before parsing, so a 429 counts as quota even when its body is not JSON.
    if (response.status == 429) return QuotaExhausted{};
    auto parsed = core::parse_json_strict(response.text());
    if (!parsed.ok()) {
        // An error page's status says more to the seller than the parser's position.
        const bool success = response.status >= 200 && response.status < 300;
        // A 503 with an HTML page gives "ответ 503". Once a body parses, the HTTP status is no
        // longer looked at and the JSON's own status decides.
        return Failed{success ? std::string("ответ не читается")
                              : "ответ " + std::to_string(response.status)};
    }
    const nlohmann::json& answer = parsed.value();
    if (!answer.is_object()) return Failed{"ответ 0"};
    const std::uint64_t status = read_status(answer);
    std::string raw = read_translated_text(answer);
    const auto quota = answer.find("quotaFinished");
    const bool quota_finished = quota != answer.end() && quota->is_boolean() && quota->get<bool>();
    // The warning must stand at the very start of the text, in any letter case. Testing for it
    // after the success branch would pass it on as a translation when the status is 200.
    if (status == 429 || quota_finished || core::to_upper(raw).starts_with("MYMEMORY WARNING")) {
        return QuotaExhausted{};
    }
    // Only the test trims; the text is handed on as received.
    if (status == 200 && !core::trim(raw).empty()) return Translated{std::move(raw)};
    const auto details = answer.find("responseDetails");
    if (details != answer.end() && details->is_string() &&
        !core::trim(details->get_ref<const std::string&>()).empty()) {
        return Failed{details->get<std::string>()};
    }
    // Also reached by a status of 200 with a blank text and no details, which then reads "ответ
    // 200".
    return Failed{"ответ " + std::to_string(status)};
}

}  // namespace zl::translator

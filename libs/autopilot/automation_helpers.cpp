/*
 * Small functions without shared state that clean text, read a provider's error answers, and trim
 * lists and maps to allowed values. parse_provider_error ties several together: it searches the
 * parsed body through first_text_at and masks the secret in what it finds. The keep functions edit
 * the caller's vector in place, while prune_reprice_games returns a new map, filtered by text keys
 * of the form collect_product_keys builds.
 */
#include "autopilot/automation_helpers.hpp"

#include "autopilot/validate_forms.hpp"
#include "core/json_value.hpp"
#include "core/secret_mask.hpp"
#include "core/text.hpp"

#include <nlohmann/json.hpp>

namespace zl::autopilot {

// Only the lower-case letter is replaced; a capital Ё stays.
std::string replace_yo_with_e(std::string_view text) {
    constexpr std::string_view yo = "ё";
    constexpr std::string_view ye = "е";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto hit = text.find(yo, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(ye);
        pos = hit + yo.size();
    }
    return out;
}

bool starts_with_telegram(std::string_view text) {
    return core::to_lower(text).starts_with("telegram");
}

std::string strip_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = core::next_scalar(text, pos);
        // The test is on whole characters, not bytes: р is D1 80 in UTF-8, and a byte filter would
        // drop its second half as 128. Tabs and line breaks go too.
        if (c <= 31 || (c >= 127 && c <= 159)) continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

// The one masking rule of every outside answer.
std::string mask_secret(std::string_view text, std::string_view secret) {
    return core::mask_secret(text, secret);
}

std::optional<std::string> first_text_at(const nlohmann::json& value,
                                         std::initializer_list<std::string_view> pointers) {
    for (const auto pointer : pointers) {
        const nlohmann::json::json_pointer at{std::string(pointer)};
        if (!value.contains(at)) continue;
        const auto& target = value.at(at);
        if (!target.is_string()) continue;
        const auto& text = target.get_ref<const std::string&>();
        // A blank text ends the search: later pointers are not tried, though a missing or
        // non-string one is passed over.
        if (core::trim(text).empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

ProviderError parse_provider_error(std::uint16_t status, std::string_view body,
                                   std::string_view secret) {
    auto parsed = core::parse_json_strict(body);
    // A body that is not valid JSON becomes null, where no pointer matches, so the code comes from
    // the status alone and no message is set.
    const nlohmann::json value = parsed ? std::move(*parsed) : nlohmann::json();

    ProviderError error;
    error.status = status;
    if (auto code = first_text_at(value, {"/error", "/detail/error", "/code"})) {
        error.code = mask_secret(*code, secret);
    } else if (status == 401) {
        error.code = "invalid_api_key";
    } else if (status == 429) {
        error.code = "rate_limited";
    } else if (status == 404) {
        error.code = "not_found";
    }
    if (auto message = first_text_at(value, {"/message", "/detail/message", "/detail"})) {
        // Masking comes before the cut, since a secret split at character 300 would no longer
        // match.
        error.message = cut_chars(mask_secret(*message, secret), 300);
    }
    return error;
}

void keep_digit_texts(std::vector<std::string>& texts) {
    std::erase_if(texts, [](const std::string& text) {
        // The empty check is needed because all_of is true for an empty range.
        return text.empty() ||
               !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
}

void keep_hours_in_range(std::vector<std::uint32_t>& hours) {
    std::erase_if(hours, [](std::uint32_t h) { return h < 1 || h > 720; });
}

void keep_unbound_ids(std::vector<std::uint64_t>& ids, const std::vector<std::uint64_t>& bound) {
    const std::set<std::uint64_t> taken(bound.begin(), bound.end());
    // Zero goes even when it is not bound; repeated free ids stay.
    std::erase_if(ids, [&](std::uint64_t id) { return id == 0 || taken.contains(id); });
}

std::set<std::string> collect_product_keys(const std::vector<RentLot>& lots) {
    std::set<std::string> keys;
    for (const auto& lot : lots) keys.insert(std::to_string(lot.product_id));
    return keys;
}

std::map<std::string, double> prune_reprice_games(const std::map<std::string, double>& games,
                                                  const std::set<std::string>& keys) {
    std::map<std::string, double> kept;
    for (const auto& [key, markup] : games) {
        if (keys.contains(key)) kept.emplace(key, capped_amount(markup, 10000));
    }
    return kept;
}

}  // namespace zl::autopilot

#include "autopilot/automation_helpers.hpp"

#include "autopilot/validate_forms.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"

#include <nlohmann/json.hpp>

namespace zl::autopilot {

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
        if (c <= 31 || (c >= 127 && c <= 159)) continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An HTML character reference at `at` ("&amp;", "&#38;", "&#x26", ...): the bytes it
// stands for and its length; nothing when there is none.
std::optional<std::pair<std::string, std::size_t>> html_reference(std::string_view text,
                                                                  std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '&') return std::nullopt;
    if (text[at + 1] != '#') {
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& [name, c] : named) {
            if (text.substr(at + 1, name.size()) == name) {
                return std::pair{std::string(1, c), name.size() + 1};
            }
        }
        return std::nullopt;
    }
    std::size_t pos = at + 2;
    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex) ++pos;
    const std::size_t digits_start = pos;
    std::uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hex ? hex_value(text[pos])
                              : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        if (value > 0x10FFFF) return std::nullopt;
    }
    if (pos == digits_start) return std::nullopt;
    if (pos < text.size() && text[pos] == ';') ++pos;  // HTML also reads it without one
    std::string bytes;
    core::append_utf8(bytes, static_cast<char32_t>(value));
    return std::pair{std::move(bytes), pos - at};
}

// The length of an encoded echo of `secret` starting at `at`, each of its bytes written
// as itself, as an HTML reference or as %XX; 0 when there is none.
std::size_t encoded_echo(std::string_view text, std::size_t at, std::string_view secret) {
    std::size_t pos = at;
    std::size_t matched = 0;
    while (matched < secret.size()) {
        if (pos >= text.size()) return 0;
        if (text[pos] == '&') {
            if (auto reference = html_reference(text, pos);
                reference && secret.substr(matched).starts_with(reference->first)) {
                matched += reference->first.size();
                pos += reference->second;
                continue;
            }
        }
        if (text[pos] == '%' && pos + 2 < text.size()) {
            const int high = hex_value(text[pos + 1]);
            const int low = hex_value(text[pos + 2]);
            if (high >= 0 && low >= 0 && static_cast<char>(high * 16 + low) == secret[matched]) {
                ++matched;
                pos += 3;
                continue;
            }
        }
        if (text[pos] != secret[matched]) return 0;
        ++matched;
        ++pos;
    }
    return pos - at;
}

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
    constexpr std::string_view mask = "***";
    if (secret.empty()) return std::string(text);
    // The plain echo first: an encoded reading could otherwise take a secret that itself
    // holds "&amp;" apart.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t pos = 0;;) {
        const auto hit = text.find(secret, pos);
        plain.append(text.substr(pos, hit == std::string_view::npos ? hit : hit - pos));
        if (hit == std::string_view::npos) break;
        plain.append(mask);
        pos = hit + secret.size();
    }
    std::string out;
    out.reserve(plain.size());
    for (std::size_t pos = 0; pos < plain.size();) {
        const char c = plain[pos];
        const std::size_t length =
            (c == '&' || c == '%' || c == secret.front()) ? encoded_echo(plain, pos, secret) : 0;
        if (length == 0) {
            out.push_back(c);
            ++pos;
            continue;
        }
        out.append(mask);
        pos += length;
    }
    return out;
}

std::optional<std::string> first_text_at(const nlohmann::json& value,
                                         std::initializer_list<std::string_view> pointers) {
    for (const auto pointer : pointers) {
        const nlohmann::json::json_pointer at{std::string(pointer)};
        if (!value.contains(at)) continue;
        const auto& target = value.at(at);
        if (!target.is_string()) continue;
        const auto& text = target.get_ref<const std::string&>();
        if (core::trim(text).empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

ProviderError parse_provider_error(std::uint16_t status, std::string_view body,
                                   std::string_view secret) {
    auto parsed = core::parse_json_strict(body);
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
        error.message = cut_chars(mask_secret(*message, secret), 300);
    }
    return error;
}

void keep_digit_texts(std::vector<std::string>& texts) {
    std::erase_if(texts, [](const std::string& text) {
        return text.empty() ||
               !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
}

void keep_hours_in_range(std::vector<std::uint32_t>& hours) {
    std::erase_if(hours, [](std::uint32_t h) { return h < 1 || h > 720; });
}

void keep_unbound_ids(std::vector<std::uint64_t>& ids, const std::vector<std::uint64_t>& bound) {
    const std::set<std::uint64_t> taken(bound.begin(), bound.end());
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

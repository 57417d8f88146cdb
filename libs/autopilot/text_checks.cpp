/*
 * Checks the texts a seller enters and tidies small inputs such as clock times, user names,
 * keywords and filters. The text checks trim first, then look for contacts, links and forbidden
 * wording, and measure size last, so a text with several problems is refused for its content
 * first. They return the trimmed text or a settings error whose message names the field. The
 * general size check returns a bare reason instead, which its callers put behind their own prefix.
 * Lengths are counted in Unicode characters, not bytes.
 */
#include "autopilot/text_checks.hpp"

#include "autopilot/validate_forms.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>

namespace zl::autopilot {
namespace {

// Applied by check_message_text after trimming, so blanks around the text do not count towards
// them.
constexpr std::size_t message_max_chars = 2000;
constexpr std::size_t message_max_lines = 20;
constexpr std::size_t message_max_word = 160;

// Tighter than the general message limits, which check_promo_text applies afterwards.
constexpr std::size_t promo_max_chars = 500;
constexpr std::size_t promo_max_lines = 10;

// Lower-case ASCII; compared as plain substrings of the lower-cased text.
constexpr std::array<std::string_view, 11> link_markers = {
    "http://",        "https://",           "www.",  "t.me/",   "telegram.me",
    "discord.gg",     "discord.com/invite", "wa.me", "vk.com/", "vk.me",
    "instagram.com/",
};

// Matched anywhere in the lower-cased text, so entries must be lower case. The blank at the end of
// "sell " keeps words such as "seller" from matching.
constexpr std::array<std::string_view, 10> sale_words = {
    "продаю",  "продам",  "продаём", "продаем", "продажа",
    "продаже", "продажу", "отдам",   "selling", "sell ",
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Counts breaks plus one, so a text without breaks, even an empty one, is one line.
std::size_t line_count(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

bool is_handle_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Calls `each` with every non-empty stretch between runs of Unicode white space; stops
// early when it returns true, and says so.
template <class F>
bool any_word(std::string_view text, F each) {
    // start is where the current word begins, and at is where the character being read begins.
    // next_scalar moves pos past that character, which is what advances the loop.
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (core::is_white_space(core::next_scalar(text, pos))) {
            // Two blanks in a row give at equal to start, and the empty stretch is skipped. In "a
            // b" the word "a" is reported at the first blank and nothing at the second.
            if (at > start && each(text.substr(start, at - start))) return true;
            start = pos;
        }
    }
    // The last word has no blank after it, so it is handed over here; text ending in a blank
    // leaves start at the end.
    return start < text.size() && each(text.substr(start));
}

bool has_link_marker(std::string_view lower) {
    return std::any_of(link_markers.begin(), link_markers.end(),
                       [&](std::string_view marker) { return contains(lower, marker); });
}

bool has_handle(std::string_view lower) {
    return any_word(lower, [](std::string_view word) {
        // front() is valid because any_word passes on non-empty words only.
        if (word.front() != '@') return false;
        const auto rest = word.substr(1);
        // The four characters may be spread over the word: "@abc" is let through, "@ab_c" and
        // "@ab-cd" are caught.
        return std::count_if(rest.begin(), rest.end(), is_handle_char) >= 4;
    });
}

// Runs of digits, plain spaces, brackets, plus and dash; any other byte (every byte of a
// multi-byte character included) ends a run.
bool has_phone_run(std::string_view text) {
    // Counts digits across the permitted separators, without resetting at them. "12 345-678 90"
    // reaches ten and is caught; in "123.4567890" the dot resets the count after three, and the
    // seven that follow are too few.
    int digits = 0;
    for (const char c : text) {
        if (is_ascii_digit(c)) {
            if (++digits >= 10) return true;
        } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-') {
            digits = 0;
        }
    }
    return false;
}

// Needs lower-cased text. The request is recognised by a stem plus one of three others anywhere in
// the text, so word endings and word order do not matter.
bool asks_to_confirm(std::string_view lower) {
    return contains(lower, "подтверд") &&
           (contains(lower, "заказ") || contains(lower, "получен") || contains(lower, "выполнен"));
}

// An unsigned 32-bit decimal: an optional "+", then one or more ASCII digits.
bool read_u32(std::string_view text, std::uint32_t& out) {
    // One plus is removed; a second one fails the digit test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the input is.
        if (value > UINT32_MAX) return false;
    }
    // Written on success only; after a refusal the caller's value is unchanged.
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z alone. Bytes of other alphabets must match exactly, so Cyrillic names
        // differing in case count as different.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

// Returns nothing when the text is acceptable, otherwise a lower-case phrase meant to follow a
// prefix such as "В тексте «…»: ". Empty text is a refusal here, so callers that allow it must
// test for it beforehand.
std::optional<std::string> check_message_text(std::string_view text) {
    const auto body = core::trim(text);
    if (body.empty()) return "пустое сообщение";
    if (core::scalar_count(body) > message_max_chars) {
        return fill_message("сообщение длиннее {} символов", {std::to_string(message_max_chars)});
    }
    if (line_count(body) > message_max_lines) {
        return fill_message("в сообщении больше {} строк", {std::to_string(message_max_lines)});
    }
    const bool long_word = any_word(
        body, [](std::string_view word) { return core::scalar_count(word) > message_max_word; });
    // The number is spelled out in this message, so it has to change together with
    // message_max_word.
    if (long_word) return "в сообщении есть слово длиннее 160 символов";
    return std::nullopt;
}

bool detect_contact_or_link(std::string_view text) {
    const std::string lower = core::to_lower(text);
    // Markers and handles are searched in the lower-cased copy; digits have no case, so the phone
    // test reads the original.
    return has_link_marker(lower) || has_handle(lower) || has_phone_run(text);
}

// Pass after_completion as true for texts sent once the order is done: that skips the ban on
// asking for confirmation. The trimmed text is returned, which is what should be stored.
core::Result<std::string> check_buyer_text(std::string_view label, std::string_view text,
                                           bool after_completion) {
    std::string body = trimmed(text);
    if (detect_contact_or_link(body)) {
        return invalid_settings(fill_message(
            "В тексте «{}» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и 2.1.12)",
            {label}));
    }
    if (!after_completion && asks_to_confirm(core::to_lower(body))) {
        return invalid_settings(
            fill_message("В тексте «{}» есть просьба подтвердить заказ. До выполнения заказа "
                         "Zuvelo это запрещает (п. 2.1.2)",
                         {label}));
    }
    // An empty text passes and is returned empty; whether a field may be empty is left to the
    // caller.
    if (!body.empty()) {
        if (auto reason = check_message_text(body)) {
            return invalid_settings(fill_message("В тексте «{}»: {}", {label, *reason}));
        }
    }
    return body;
}

core::Result<std::string> check_payment_message(std::string_view text) {
    constexpr std::string_view label = "Сообщение Zuvelo при оплате";
    auto checked = check_buyer_text(label, text, false);
    if (!checked) return checked;
    // Even a single brace is refused, since nothing is substituted in this text and the buyer
    // would see it as typed.
    if (contains(*checked, "{") || contains(*checked, "}")) {
        // Just the bare {} takes the label. {ник} and {товар} reach the user as written, as the
        // expected message in validate_telegram_test.cpp shows.
        return invalid_settings(fill_message(
            "В тексте «{}» Zuvelo не подставляет {ник} и {товар}, напишите его без фигурных "
            "скобок",
            {label}));
    }
    return checked;
}

core::Result<std::string> check_promo_text(std::string_view game, std::string_view text) {
    std::string body = trimmed(text);
    // An empty advert is accepted before any check runs.
    if (body.empty()) return body;
    if (detect_contact_or_link(body)) {
        return invalid_settings(fill_message(
            "В объявлении для «{}» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1)",
            {game}));
    }
    const std::string lower = core::to_lower(body);
    const bool sells = std::any_of(sale_words.begin(), sale_words.end(),
                                   [&](std::string_view word) { return contains(lower, word); });
    if (sells) {
        return invalid_settings(
            fill_message("В объявлении для «{}» есть продажа. В чатах Zuvelo можно только "
                         "скупать, продавать там запрещено (п. 1.7)",
                         {game}));
    }
    if (core::scalar_count(body) > promo_max_chars) {
        return invalid_settings(fill_message("Объявление для «{}» длиннее {} символов",
                                             {game, std::to_string(promo_max_chars)}));
    }
    if (line_count(body) > promo_max_lines) {
        return invalid_settings(fill_message("В объявлении для «{}» больше {} строк",
                                             {game, std::to_string(promo_max_lines)}));
    }
    // The body is not empty and is already within 500 characters and 10 lines, so of the general
    // checks only the one for overlong words can still refuse it.
    if (auto reason = check_message_text(body)) {
        return invalid_settings(fill_message("В объявлении для «{}»: {}", {game, *reason}));
    }
    return body;
}

bool is_valid_clock_time(std::string_view text) {
    const auto body = core::trim(text);
    const auto colon = body.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    // Each side is trimmed and needs no leading zero: "9:5" and " 09 : 05 " pass, "24:00" does
    // not. In "1:2:3" the split is at the first colon, and "2:3" then fails as a number.
    return read_u32(core::trim(body.substr(0, colon)), hours) &&
           read_u32(core::trim(body.substr(colon + 1)), minutes) && hours < 24 && minutes < 60;
}

// Keeps the first spelling of each name and the order of entry: "@Bob", " bob", "@" gives just
// "Bob".
std::vector<std::string> normalize_user_names(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& entry : names) {
        auto name = core::trim(entry);
        while (!name.empty() && name.front() == '@') name.remove_prefix(1);
        if (name.empty()) continue;
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return ascii_equal_ignoring_case(k, name);
        });
        if (!repeated) kept.emplace_back(name);
    }
    return kept;
}

// Splits at commas and line breaks and joins the non-empty parts again: "a, ,b\nc" becomes "a, b,
// c".
std::string normalize_keyword_list(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // After a separator at the very end, start equals the size; substr still accepts that position
    // and yields an empty part, which is skipped.
    while (start <= text.size()) {
        const auto end = text.find_first_of(",\n", start);
        const auto part =
            core::trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!part.empty()) {
            if (!out.empty()) out += ", ";
            out.append(part);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// A value made of blanks is dropped too, but the values that stay are not trimmed.
void drop_blank_filters(std::map<std::string, std::string>& filters) {
    std::erase_if(filters, [](const auto& entry) { return core::trim(entry.second).empty(); });
}

// Stricter about what counts as empty than drop_blank_filters: a value of one space is kept.
void drop_empty_values(std::map<std::string, std::string>& values) {
    std::erase_if(values, [](const auto& entry) { return entry.second.empty(); });
}

// No refusal means success. Otherwise the reason is put behind the lot's title, so it should read
// as a continuation after the colon.
core::Result<void> wrap_lot_error(std::string_view title,
                                  const std::optional<std::string>& product_refusal) {
    if (!product_refusal) return {};
    return invalid_settings(fill_message("Лот «{}»: {}", {title, *product_refusal}));
}

}  // namespace zl::autopilot

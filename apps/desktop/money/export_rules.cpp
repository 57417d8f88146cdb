/*
 * Turns typed dates, the order's answer, an archive entry's name and the CSV bytes into values the
 * export can use. The functions keep no state and touch neither disk nor network. Unusable dates
 * and answers come back as errors, while an unusable file name gives way to a fallback.
 */
#include "desktop/money/export_rules.hpp"

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/text.hpp"

namespace zl::app {

namespace {

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool export_id_char(char c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
}

// The longest name most Linux file systems take, in bytes.
constexpr std::size_t max_file_name_bytes = 255;

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

core::Result<std::string> check_export_date(std::string_view text) {
    const std::string_view date = core::trim(text);
    if (date.empty()) return std::string();
    bool valid = date.size() == 10;
    // Only the shape is checked: `2024/01/05` fails at index 4, and `2024-1-05` has already failed
    // on its length of 9.
    for (std::size_t i = 0; valid && i < date.size(); ++i) {
        valid = (i == 4 || i == 7) ? date[i] == '-' : ascii_digit(date[i]);
    }
    if (!valid) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, export_date_error);
    }
    return std::string(date);
}

core::Result<std::string, market::MarketError> read_export_id(const nlohmann::json& answer) {
    if (answer.is_object()) {
        const auto url = answer.find("url");
        if (url != answer.end() && url->is_string()) {
            const std::string& text = url->get_ref<const std::string&>();
            if (const auto at = text.find("new="); at != std::string::npos) {
                const std::size_t start = at + 4;
                // For `/x?new=ab1&y=2`, `start` is 7 and `&` is at 10, giving `ab1`. Without an
                // `&` the count stays larger than the text, so the rest is taken.
                const std::string id = text.substr(start, text.find('&', start) - start);
                bool usable = !id.empty();
                // The id is later joined to the download path unescaped, so one character outside
                // the set rejects it whole.
                for (const char c : id) usable = usable && export_id_char(c);
                if (usable) return id;
            }
        }
        const auto msg = answer.find("msg");
        if (msg != answer.end() && msg->is_string()) {
            const std::string& text = msg->get_ref<const std::string&>();
            if (!core::trim(text).empty()) return market::MarketError::other(text);
        }
    }
    return market::MarketError::other(std::string(export_not_created));
}

std::string export_file_name(std::string_view entry_name) {
    // The limit counts bytes: 128 two-byte Cyrillic letters make 256 and are too long.
    if (entry_name.empty() || entry_name.size() > max_file_name_bytes) {
        return std::string(fallback_export_name);
    }
    for (std::size_t pos = 0; pos < entry_name.size();) {
        if (is_control(core::next_scalar(entry_name, pos))) {
            return std::string(fallback_export_name);
        }
    }
    return std::string(entry_name);
}

std::string numbered_export_name(std::string_view name, unsigned n) {
    const std::string number = " (" + std::to_string(n) + ")";
    // Only the last dot counts: `a.tar.gz` with 2 becomes `a.tar (2).gz`.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::uint64_t count_export_rows(std::string_view bytes) {
    bool in_quotes = false;
    bool has_content = false;
    std::uint64_t records = 0;
    for (const char c : bytes) {
        if (c == '"') {
            // A doubled quote inside a field flips this twice and so leaves the state as it was.
            in_quotes = !in_quotes;
            has_content = true;
        } else if (c == '\n') {
            if (in_quotes) {
                has_content = true;
            } else {
                if (has_content) ++records;
                has_content = false;
            }
        } else if (c != '\r') {
            has_content = true;
        }
    }
    if (has_content) ++records;
    // The header is taken off, and the zero check keeps the unsigned result from wrapping.
    // `h\n1\n\n2` holds three records and gives 2.
    return records == 0 ? 0 : records - 1;
}

}  // namespace zl::app

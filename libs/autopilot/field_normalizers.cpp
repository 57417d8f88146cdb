/*
 * Cleans single settings values: it edits multi-line template text, filters maps by their keys and
 * values, and tests lists of placeholder names. The map cleaners work in place and build on each
 * other, with the creator fields going through the section cleaner first and then through the key
 * test. Input that does not qualify is dropped or answered with an empty result.
 */
#include "autopilot/field_normalizers.hpp"

#include "core/text.hpp"

#include <algorithm>

namespace zl::autopilot {
namespace {

// The views point into the given text, which must outlive them. Text ending in a line break yields
// a final empty line, so joining the lines again restores that break.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Drops only a CR that stands directly before an LF; a lone CR stays in the text.
std::string replace_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

bool has_name(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> insert_friend_line(std::string_view text, std::string_view line,
                                              std::string_view anchor, std::string_view marker) {
    if (core::trim(text).empty() || text.find(marker) != std::string_view::npos) {
        return std::nullopt;
    }
    const bool crlf = text.find("\r\n") != std::string_view::npos;
    // Must stay alive until the result is joined, because the collected lines are views into it.
    const std::string plain = replace_crlf(text);
    const auto source = split_lines(plain);

    std::vector<std::string_view> lines;
    lines.reserve(source.size() + 2);
    bool inserted = false;
    for (const auto source_line : source) {
        lines.push_back(source_line);
        if (!inserted && source_line.find(anchor) != std::string_view::npos) {
            lines.push_back(line);
            inserted = true;
        }
    }
    // Without an anchor the trailing blank lines go first, so exactly one blank line separates the
    // old text from the new: "a\n\n" becomes "a\n\n" plus the line, with no break after it.
    if (!inserted) {
        while (!lines.empty() && core::trim(lines.back()).empty()) lines.pop_back();
        lines.push_back({});
        lines.push_back(line);
    }

    const std::string_view separator = crlf ? "\r\n" : "\n";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(lines[i]);
    }
    return out;
}

bool is_positive_decimal_key(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 gives exactly the 64-bit maximum and passes, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return value > 0;
}

void clean_creator_fields(FieldsMap& fields) {
    // Values are cleaned before the sections are tested, so a section holding only blank values is
    // already empty when the erase below looks at it.
    for (auto& [section, values] : fields) clean_section_fields(values);
    std::erase_if(fields, [](const auto& entry) {
        return entry.second.empty() || !is_positive_decimal_key(entry.first);
    });
}

void clean_creator_places(PlacesMap& places) {
    std::erase_if(places, [](const auto& entry) {
        return entry.second == 0 || !is_positive_decimal_key(entry.first);
    });
}

void clean_section_fields(std::map<std::string, std::string>& fields) {
    for (auto& [name, value] : fields) value = std::string(core::trim(value));
    std::erase_if(fields, [](const auto& entry) {
        return entry.second.empty() || core::trim(entry.first).empty();
    });
}

// Replaces character by character and keeps the length, so a CR LF pair turns into two spaces.
std::string flatten_line_breaks(std::string_view text) {
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

bool has_login_placeholder(const std::vector<std::string>& names) {
    return has_name(names, "логин");
}

bool has_password_placeholder(const std::vector<std::string>& names) {
    return has_name(names, "пароль");
}

bool has_account_placeholder(const std::vector<std::string>& names) {
    return has_name(names, "логин") || has_name(names, "пароль") || has_name(names, "почта") ||
           has_name(names, "пароль_почты");
}

void keep_ascii_digits(std::string& text) {
    std::erase_if(text, [](char c) { return c < '0' || c > '9'; });
}

}  // namespace zl::autopilot

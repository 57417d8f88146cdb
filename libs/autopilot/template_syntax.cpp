/*
 * Parses texts with {placeholders} and [optional parts] into a list of parts and renders that list
 * with values from a lookup. parse_template cuts the text at square brackets and gives the pieces
 * to parse_placeholders, which handles braces and normalises the names. Rendering walks the parts,
 * asks the lookup for each name and finally folds the white space. Names reach the lookup in
 * normalised form, so it has to be keyed the same way.
 */
#include "autopilot/template_syntax.hpp"

#include "autopilot/automation_helpers.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>

namespace zl::autopilot {
namespace {

// Spelled as normalize_key leaves them, so "{Пароль почты}" in a text is recognised as
// "пароль_почты".
constexpr std::array<std::string_view, 4> account_names = {"логин", "пароль", "почта",
                                                           "пароль_почты"};

void push_literal(std::vector<TemplatePart>& parts, std::string text) {
    if (!text.empty()) parts.push_back({TemplatePart::Kind::Literal, std::move(text), {}});
}

bool has_placeholder(const std::vector<TemplatePart>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const TemplatePart& part) {
        return part.kind == TemplatePart::Kind::Placeholder;
    });
}

void render_parts(const std::vector<TemplatePart>& parts, const TemplateLookup& lookup,
                  std::string& out) {
    for (const auto& part : parts) {
        switch (part.kind) {
            case TemplatePart::Kind::Literal:
                out += part.text;
                break;
            case TemplatePart::Kind::Placeholder:
                // Outside an optional part a missing value simply adds nothing, and the text
                // around it stays.
                if (auto value = lookup(part.text)) out += *value;
                break;
            case TemplatePart::Kind::Optional: {
                std::vector<std::string> names;
                collect_placeholders(part.parts, names);
                // One missing or blank value hides the whole part, including its literals. The
                // lookup is asked here and again while rendering, so it must give the same answer
                // both times.
                const bool shown = std::all_of(names.begin(), names.end(), [&](const auto& name) {
                    const auto value = lookup(name);
                    return value && !core::trim(*value).empty();
                });
                if (shown) render_parts(part.parts, lookup, out);
                break;
            }
        }
    }
}

}  // namespace

// Works on whole code points, so multi-byte letters are copied intact. "Имя - ник!" becomes
// "имя_ник": the blank adds "_", the hyphen and the second blank find one already there, and "!"
// is dropped. A text without letters or digits gives an empty string.
std::string normalize_key(std::string_view text) {
    const std::string folded = replace_yo_with_e(core::to_lower(core::trim(text)));
    std::string out;
    out.reserve(folded.size());
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t start = pos;
        const char32_t c = core::next_scalar(folded, pos);
        if (core::is_alphanumeric(c)) {
            out.append(folded, start, pos - start);
        } else if (core::is_white_space(c) || c == U'_' || c == U'-') {
            if (out.empty() || out.back() != '_') out += '_';
        }
    }
    // Runs are already folded, so at most one "_" is removed at each end.
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of('_');
    return out.substr(first, last - first + 1);
}

// An opening brace that starts no valid name is kept as a literal and the scan goes on at the next
// byte. In "{a{b}" the first try sees the name "a{b" and is refused, so the result is the literal
// "{a" followed by the placeholder "b".
std::vector<TemplatePart> parse_placeholders(std::string_view text) {
    std::vector<TemplatePart> parts;
    std::string literal;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '{') {
            const auto close = text.find('}', pos + 1);
            if (close != std::string_view::npos) {
                const auto name = text.substr(pos + 1, close - pos - 1);
                if (!name.empty() && name.find_first_of("{[]") == std::string_view::npos) {
                    push_literal(parts, std::move(literal));
                    // The string was moved from and its content is unspecified, so it is cleared
                    // before it collects the next literal.
                    literal.clear();
                    parts.push_back({TemplatePart::Kind::Placeholder, normalize_key(name), {}});
                    pos = close + 1;
                    continue;
                }
            }
        }
        literal += text[pos++];
    }
    push_literal(parts, std::move(literal));
    return parts;
}

// Brackets are cut before braces are read, so a placeholder cannot span a bracket. Literals are
// not merged across cuts: "[a [{b}]" gives the literals "[" and "a " and then an optional part
// holding "b".
TextTemplate parse_template(std::string_view text) {
    TextTemplate parts;
    auto append = [&](std::vector<TemplatePart> more) {
        std::move(more.begin(), more.end(), std::back_inserter(parts));
    };
    std::size_t pos = 0;
    while (true) {
        const auto open = text.find('[', pos);
        if (open == std::string_view::npos) {
            append(parse_placeholders(text.substr(pos)));
            return parts;
        }
        append(parse_placeholders(text.substr(pos, open - pos)));
        const auto close = text.find(']', open + 1);
        const auto inner = close == std::string_view::npos
                               ? std::string_view{}
                               : text.substr(open + 1, close - open - 1);
        // An unclosed bracket, or one followed by another before the close, is literal. Going on
        // just behind it lets the inner bracket start a part of its own, so optional parts never
        // nest.
        if (close == std::string_view::npos || inner.find('[') != std::string_view::npos) {
            push_literal(parts, "[");
            pos = open + 1;
            continue;
        }
        auto inside = parse_placeholders(inner);
        // Brackets without a placeholder, such as "[VIP]", are ordinary text and keep their
        // brackets.
        if (has_placeholder(inside)) {
            parts.push_back({TemplatePart::Kind::Optional, {}, std::move(inside)});
        } else {
            push_literal(parts, "[" + std::string(inner) + "]");
        }
        pos = close + 1;
    }
}

void collect_placeholders(const std::vector<TemplatePart>& parts, std::vector<std::string>& names) {
    for (const auto& part : parts) {
        if (part.kind == TemplatePart::Kind::Optional) {
            collect_placeholders(part.parts, names);
        } else if (part.kind == TemplatePart::Kind::Placeholder &&
                   std::find(names.begin(), names.end(), part.text) == names.end()) {
            // The linear search keeps the order of first appearance, which a set would lose.
            names.push_back(part.text);
        }
    }
}

std::vector<std::string> list_template_placeholders(std::string_view text) {
    std::vector<std::string> names;
    collect_placeholders(parse_template(text), names);
    return names;
}

// Names are distinct within one text but not across texts: two texts that both hold "{логин}" give
// it twice.
std::vector<std::string> account_placeholders(const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    for (const auto& text : texts) {
        for (auto& name : list_template_placeholders(text)) {
            if (std::find(account_names.begin(), account_names.end(), name) !=
                account_names.end()) {
                found.push_back(std::move(name));
            }
        }
    }
    return found;
}

std::string render_template(std::string_view text, const TemplateLookup& lookup) {
    return render_template(parse_template(text), lookup);
}

std::string render_template(const TextTemplate& parsed, const TemplateLookup& lookup) {
    std::string out;
    render_parts(parsed, lookup, out);
    // Closes the gap a hidden part leaves: "a [{x}] b" without x renders as "a", two spaces and
    // "b", and becomes "a b". Line breaks in the text or in values are folded as well.
    return core::collapse_white_space(out);
}

}  // namespace zl::autopilot

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts with placeholders ("{name}") and optional parts ("[... {name} ...]") that vanish
// when a value they show is missing or blank. Parsing never fails: whatever is not a
// well-formed placeholder or optional part is literal text.
namespace zl::autopilot {

struct TemplatePart {
    enum class Kind { Literal, Placeholder, Optional };

    Kind kind = Kind::Literal;
    std::string text;                 // the literal, or the normalised placeholder name
    std::vector<TemplatePart> parts;  // of an optional part: literals and placeholders

    bool operator==(const TemplatePart&) const = default;
};

using TextTemplate = std::vector<TemplatePart>;

// Trimmed, lower-cased, "ё" folded; runs of blanks, "_" and "-" become one "_", other
// punctuation goes; no "_" at either end. "Пароль почты" gives "пароль_почты".
std::string normalize_key(std::string_view text);

// Placeholders and literals of a text in which square brackets are not special.
std::vector<TemplatePart> parse_placeholders(std::string_view text);
TextTemplate parse_template(std::string_view text);
// Appends each placeholder name of `parts` (optional parts included) not yet in `names`.
void collect_placeholders(const std::vector<TemplatePart>& parts, std::vector<std::string>& names);
// The distinct placeholder names of a text, in order of first appearance.
std::vector<std::string> list_template_placeholders(std::string_view text);
// Every account placeholder name ("логин", "пароль", "почта", "пароль_почты") of each
// text in turn, once per text that holds it.
std::vector<std::string> account_placeholders(const std::vector<std::string>& texts);

using TemplateLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The text with its placeholders filled in and every run of white space folded into one
// space, none at either end.
std::string render_template(std::string_view text, const TemplateLookup& lookup);
// The same for a text parsed once and filled for many rows.
std::string render_template(const TextTemplate& parsed, const TemplateLookup& lookup);

}  // namespace zl::autopilot

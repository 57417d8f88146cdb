/*
 * Builds an answer from up to three pieces, a greeting, one rule's text and an away text, and
 * reports a label for each piece used. The message is normalized once and triggers go through the
 * same normalization, so both sides are compared in one form. The pieces are joined before the
 * placeholders are filled, and tidying runs last because filling can leave surplus spaces. No
 * state is kept between calls; the time arrives in the context.
 */
#include "autopilot/replies.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "autopilot/automation_helpers.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

constexpr std::string_view greeting_label = "приветствие";
constexpr std::string_view away_label = "нет на месте";
constexpr std::string_view unnamed_rule = "ответ";

bool is_blank(std::string_view text) {
    return core::trim(text).empty();
}

// Every occurrence, left to right; the inserted text is not searched again.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a value that contains its own placeholder
    // cannot make the loop run forever.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string two_digits(unsigned value) {
    // Keeps the last two digits with a leading zero: 7 gives "07".
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Pieces between commas only: a line break inside a piece joins its words.
bool rule_matches(const ReplyRule& rule, std::string_view message_form) {
    // The added spaces let a word at either end of the message match as a whole word: "бан" is
    // found in "за что бан" but not in "банк", which matches only when whole_word is off.
    const std::string padded = " " + std::string(message_form) + " ";
    const std::string_view triggers = rule.triggers;
    std::size_t start = 0;
    while (start <= triggers.size()) {
        std::size_t end = triggers.find(',', start);
        if (end == std::string_view::npos) end = triggers.size();
        const std::string piece = normalize_for_match(triggers.substr(start, end - start));
        // Pieces without letters or digits, as between the commas of "цена,,скидка", normalize to
        // nothing; a substring search for an empty piece would match every message.
        if (!piece.empty()) {
            const bool found = rule.whole_word ? padded.find(" " + piece + " ") != std::string::npos
                                               : message_form.find(piece) != std::string_view::npos;
            if (found) return true;
        }
        start = end + 1;
    }
    return false;
}

void fill_placeholders(std::string& text, const ReplyContext& context) {
    // The comma form has to go first, since removing the shorter one would leave the comma behind.
    // A placeholder with no space before it is emptied by the table below.
    if (is_blank(context.buyer)) {
        // "Здравствуйте, {покупатель}!" reads "Здравствуйте!" without a name.
        replace_all(text, ", {покупатель}", "");
        replace_all(text, " {покупатель}", "");
    }
    const std::array<std::pair<std::string_view, std::string_view>, 5> values{{
        {"{покупатель}", core::trim(context.buyer)},
        {"{ник}", core::trim(context.nick)},
        {"{заказ}", core::trim(context.order)},
        {"{лот}", core::trim(context.lot)},
        {"{сумма}", core::trim(context.amount)},
    }};
    for (const auto& [placeholder, value] : values) replace_all(text, placeholder, value);

    // Flooring to the day, rather than truncating toward zero, keeps the time of day non-negative
    // for dates before 1970 too. Seconds are dropped: 14:05:59 shows as 14:05.
    const auto day = std::chrono::floor<std::chrono::days>(context.now);
    const std::chrono::hh_mm_ss clock(
        std::chrono::duration_cast<std::chrono::minutes>(context.now - day));
    const std::chrono::year_month_day date(day);
    replace_all(text, "{время}",
                two_digits(static_cast<unsigned>(clock.hours().count())) + ":" +
                    two_digits(static_cast<unsigned>(clock.minutes().count())));
    replace_all(text, "{дата}",
                two_digits(static_cast<unsigned>(date.day())) + "." +
                    two_digits(static_cast<unsigned>(date.month())));
}

std::string tidy_lines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // The break is written before each line except the first, so empty lines between pieces
        // survive; the final trim handles both ends.
        if (!first) out += '\n';
        first = false;
        out += tidy_spaces(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::string(core::trim(out));
}

}  // namespace

// Order, lot and amount stay empty, so their placeholders disappear from the preview.
ReplyContext preview_reply_context(core::Clock::LocalTime now) {
    ReplyContext context;
    context.buyer = "neo_gamer";
    context.nick = "ваш ник";
    context.now = now;
    return context;
}

std::string normalize_for_match(std::string_view text) {
    const std::string folded = replace_yo_with_e(core::to_lower(text));
    std::string out;
    bool gap = false;
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t begin = pos;
        const char32_t c = core::next_scalar(folded, pos);
        if (!core::is_alphabetic(c) && !core::is_numeric(c)) {
            // A separator is only remembered here and written once another letter or digit
            // follows, which rules out leading, trailing and double spaces: "Привет,  Ёж!" becomes
            // "привет еж".
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(folded, begin, pos - begin);
    }
    return out;
}

std::string tidy_spaces(std::string_view line) {
    std::string out;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) {
            if (!out.empty()) out += ' ';
            out.append(line.substr(start, end - start));
        }
        start = end + 1;
    }
    // Runs of spaces are already collapsed, so removing one space before a mark is enough: "Привет
    // , Анна !" becomes "Привет, Анна!".
    replace_all(out, " ,", ",");
    replace_all(out, " !", "!");
    replace_all(out, " .", ".");
    return out;
}

ReplyPreview render_auto_reply(const AutoReply& reply, std::string_view message, bool first_contact,
                               bool away, const ReplyContext& context) {
    // These are views into the reply's own strings; the text is copied only when the pieces are
    // joined.
    std::vector<std::string_view> texts;
    ReplyPreview preview;
    if (first_contact && reply.greeting_enabled && !is_blank(reply.greeting)) {
        texts.push_back(reply.greeting);
        preview.labels.emplace_back(greeting_label);
    }
    const std::string message_form = normalize_for_match(message);
    // A message of punctuation alone reaches no rule, though the greeting and away text can still
    // apply.
    if (!message_form.empty()) {
        for (const ReplyRule& rule : reply.rules) {
            // A rule with a blank text is passed over without ending the search, so a later rule
            // can still answer.
            if (!rule.enabled || is_blank(rule.text) || !rule_matches(rule, message_form)) {
                continue;
            }
            texts.push_back(rule.text);
            preview.labels.push_back(
                "«" + (rule.name.empty() ? std::string(unnamed_rule) : rule.name) + "»");
            break;
        }
    }
    if (away && !is_blank(reply.away)) {
        texts.push_back(reply.away);
        preview.labels.emplace_back(away_label);
    }
    if (texts.empty()) return preview;

    std::string joined(texts.front());
    for (std::size_t i = 1; i < texts.size(); ++i) {
        joined += "\n\n";
        joined.append(texts[i]);
    }
    fill_placeholders(joined, context);
    preview.text = tidy_lines(joined);
    return preview;
}

}  // namespace zl::autopilot

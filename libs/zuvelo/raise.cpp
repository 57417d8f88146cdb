/*
 * Posts a request to raise a seller's lots and turns the JSON reply into an outcome: raised or
 * not, how long to wait, and what to tell the seller. raise_lots drives the steps: build the form,
 * post it, drop cached pages, then pass the reply through read_raise_answer and raise_outcome.
 * When a refusal has a message but no wait field, wait_from_text looks for a duration in the
 * message itself.
 */
#include "zuvelo/raise.hpp"

#include <array>
#include <limits>
#include <utility>

#include "core/text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::market {

namespace {

// The wait in seconds given when the reply carries a url but no wait of its own.
constexpr std::uint64_t no_link_wait = 7200;
constexpr std::uint64_t plain_wait = 3600;
constexpr std::uint64_t shortest_text_wait = 60;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

struct UnitPrefix {
    std::string_view prefix;
    std::uint64_t seconds;
};

// Lower-case beginnings of unit words, so that one entry covers several endings: "час" also
// matches "часа" and "часов". "день" needs its own entry because it does not start with "дн".
constexpr std::array<UnitPrefix, 12> unit_prefixes{{
    {"дн", 86400},
    {"день", 86400},
    {"сут", 86400},
    {"day", 86400},
    {"час", 3600},
    {"годин", 3600},
    {"hour", 3600},
    {"мин", 60},
    {"хвилин", 60},
    {"minute", 60},
    {"сек", 1},
    {"second", 1},
}};

constexpr std::array<std::string_view, 3> wait_words{"подождите", "please wait", "зачекайте"};

std::optional<std::uint64_t> unit_seconds(std::string_view word) {
    for (const auto& unit : unit_prefixes) {
        if (word.starts_with(unit.prefix)) return unit.seconds;
    }
    return std::nullopt;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing the limit avoids the overflow it tests for, and the zero check avoids dividing by
    // zero.
    if (a != 0 && b > u64_max / a) return u64_max;
    return a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > u64_max - a ? u64_max : a + b;
}

// Pieces between white space, commas and full stops.
std::vector<std::string_view> words_of(std::string_view text) {
    // The pieces are views into `text`, which must outlive them. "1 час, 5 минут." gives "1",
    // "час", "5", "минут"; separators in a row yield no empty pieces.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_scalar(text, pos);
        if (c == U',' || c == U'.' || core::is_white_space(c)) {
            if (at > start) words.push_back(text.substr(start, at - start));
            start = pos;
        }
    }
    if (pos > start) words.push_back(text.substr(start, pos - start));
    return words;
}

std::optional<std::string> non_empty_text(const nlohmann::json& answer, std::string_view key) {
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// Game 41 with sections 7 and 9 gives game_id=41, node_id=7, node_ids[]=7, node_ids[]=9. An empty
// list leaves game_id alone.
FormPairs build_raise_form(std::uint64_t game_id, const std::vector<std::uint64_t>& node_ids) {
    FormPairs form;
    form.reserve(node_ids.size() + 2);
    form.emplace_back("game_id", std::to_string(game_id));
    if (!node_ids.empty()) form.emplace_back("node_id", std::to_string(node_ids.front()));
    for (const auto node : node_ids) form.emplace_back("node_ids[]", std::to_string(node));
    return form;
}

RaiseAnswer read_raise_answer(const nlohmann::json& answer) {
    RaiseAnswer read;
    if (!answer.is_object()) return read;
    if (const auto wait = answer.find("wait"); wait != answer.end()) {
        // The unsigned case comes first because is_number_integer is also true for unsigned
        // numbers. The next branch then handles values stored as signed, where a negative one
        // leaves the wait absent.
        if (wait->is_number_unsigned()) {
            read.wait = wait->get<std::uint64_t>();
        } else if (wait->is_number_integer() && wait->get<std::int64_t>() >= 0) {
            read.wait = static_cast<std::uint64_t>(wait->get<std::int64_t>());
        } else if (wait->is_string()) {
            read.wait = parse_u64(wait->get_ref<const std::string&>());
        }
    }
    if (const auto error = answer.find("error"); error != answer.end()) {
        if (error->is_boolean()) {
            read.error = error->get<bool>();
        } else if (error->is_number_unsigned()) {
            const auto value = error->get<std::uint64_t>();
            // An unsigned number counts as an error when it is non-zero and fits a signed 64-bit
            // integer.
            read.error = value != 0 && value <= static_cast<std::uint64_t>(
                                                    std::numeric_limits<std::int64_t>::max());
        } else if (error->is_number_integer()) {
            read.error = error->get<std::int64_t>() != 0;
        }
    }
    read.msg = non_empty_text(answer, "msg");
    read.url = non_empty_text(answer, "url");
    return read;
}

// The order of the tests matters. A url means the seller must act first, so it counts as not
// raised even without the error flag. After that an explicit wait beats one found in the message.
RaiseOutcome raise_outcome(const RaiseAnswer& answer) {
    if (answer.url) {
        return {false, answer.wait.value_or(no_link_wait),
                answer.msg ? *answer.msg : "Zuvelo просит открыть " + *answer.url};
    }
    if (!answer.error) return {true, answer.wait, answer.msg};
    if (answer.wait) return {false, answer.wait, answer.msg};
    if (answer.msg) return {false, wait_from_text(*answer.msg), answer.msg};
    return {false, std::nullopt, std::nullopt};
}

std::optional<std::uint64_t> wait_from_text(std::string_view message) {
    const std::string lower = core::to_lower(message);
    // The words point into `lower`, so it must stay alive and unchanged while they are used.
    const auto words = words_of(lower);
    // Kept apart from the total so that "0 минут" still counts as a named wait and is lifted to
    // 60, instead of looking like a text without a duration.
    bool counted = false;
    std::uint64_t total = 0;
    // Each number counts only with a unit right after it: "2 дня 3 часа" adds 172800 and 10800 to
    // make 183600. Other numbers are passed over.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const auto number = parse_u64(words[i]);
        if (!number) continue;
        const auto seconds = unit_seconds(words[i + 1]);
        if (!seconds) continue;
        counted = true;
        total = saturating_add(total, saturating_mul(*number, *seconds));
    }
    if (counted) return std::max(total, shortest_text_wait);
    for (const auto word : wait_words) {
        if (lower.find(word) != std::string::npos) return plain_wait;
    }
    return std::nullopt;
}

core::Task<core::Result<RaiseOutcome, MarketError>> raise_lots(
    MarketClient client, std::uint64_t game_id, std::vector<std::uint64_t> node_ids) {
    auto posted = co_await post_form(client, "lots/raise", build_raise_form(game_id, node_ids));
    // Whatever happened, the next profile and section reads must see the marketplace anew.
    invalidate_pages(client, "users/");
    invalidate_pages(client, "lots/");
    if (!posted) co_return std::move(posted).error();
    if (!posted.value().is_object()) {
        co_return MarketError::parse("lots/raise ответил не объектом JSON");
    }
    co_return raise_outcome(read_raise_answer(posted.value()));
}

}  // namespace zl::market

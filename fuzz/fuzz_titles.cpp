// Texts read for their meaning: rental offer titles (the game they name, the hours they
// rent for), SMM pack sizes, pasted order numbers and the cutting of a lot text for the
// translation service. The input is a title, then "@@" and a game's name.
#include <string>
#include <vector>

#include "autopilot/rent_titles.hpp"
#include "autopilot/smm_pack.hpp"
#include "core/text.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "translator/text.hpp"
#include "zuvelo/resale.hpp"

namespace {

using namespace zl;

void rental(std::string_view title_text, std::string_view game_text) {
    auto words = autopilot::rental_words(title_text);
    if (const auto hours = autopilot::read_rental_hours(words)) {
        ZL_FUZZ_CHECK(*hours >= 1 && *hours <= 8760, "a rental lasts 1 to 8760 hours");
    }
    auto game_words = autopilot::rental_words(game_text);
    if (game_words.empty()) return;
    const auto title = autopilot::join_rental_words(std::move(words));
    const auto game = autopilot::join_rental_words(std::move(game_words));
    if (const auto rest = autopilot::match_rental_game(title, game)) {
        ZL_FUZZ_CHECK(rest->size() <= title.words.size(), "the rest is part of the title");
        (void)autopilot::read_rental_hours(*rest);
    }
}

void pack(std::string_view title) {
    const std::uint64_t size = autopilot::offer_pack_size(title);
    ZL_FUZZ_CHECK(size >= 1 && size <= autopilot::largest_pack, "a pack is 1 to 1,000,000");
}

void order(std::string_view text) {
    const auto id = market::parse_order_id(text);
    if (!id) return;
    ZL_FUZZ_CHECK(id->size() >= 4, "an order number has four characters at least");
    ZL_FUZZ_CHECK(market::parse_order_id(*id) == id, "an order number reads as itself");
}

std::u32string symbols_of(std::string_view text) {
    std::u32string symbols;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = core::next_scalar(text, pos);
        if (translator::is_symbol_char(c)) symbols.push_back(c);
    }
    return symbols;
}

// Emoji and the other symbols, line breaks included, come back as they stood and in
// their order; no segment is empty, two kept ones never follow each other, and a chunk
// for the service is never blank.
void segments(std::string_view text) {
    if (!core::is_valid_utf8(text)) return;
    const auto cut = translator::split_for_translation(text);
    std::string symbols_out;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto& segment = cut[i];
        ZL_FUZZ_CHECK(!segment.text.empty(), "no empty segment");
        ZL_FUZZ_CHECK(core::is_valid_utf8(segment.text), "segments stay whole UTF-8");
        if (i > 0 && segment.kind == translator::TextSegment::Kind::Keep) {
            ZL_FUZZ_CHECK(cut[i - 1].kind != translator::TextSegment::Kind::Keep,
                          "kept text is joined");
        }
        if (segment.kind == translator::TextSegment::Kind::Translate) {
            ZL_FUZZ_CHECK(!core::trim(segment.text).empty(), "a chunk is never blank");
            ZL_FUZZ_CHECK(segment.text.find('\n') == std::string::npos,
                          "a chunk stays within its line");
        }
        lines +=
            static_cast<std::size_t>(std::count(segment.text.begin(), segment.text.end(), '\n'));
        symbols_out += segment.text;
    }
    ZL_FUZZ_CHECK(lines == static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                  "line breaks come back");
    ZL_FUZZ_CHECK(symbols_of(symbols_out) == symbols_of(text), "symbols come back in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parts = fuzz::split_parts(text, 2);
    rental(parts[0], parts[1]);
    pack(text);
    order(text);
    segments(text);
    return 0;
}

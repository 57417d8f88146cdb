/*
 * Pins down how a Russian lot text is cut into kept and translatable segments, and the helpers
 * that do the cutting. The large table runs whole texts through split_for_translation, which
 * exercises markers, glossary, symbol runs and chunk limits together. The smaller tests then check
 * sentence ends, glossary rows, list markers and character ranges on their own. Sizes matter
 * throughout: the chunk limit counts bytes, while the limits for quoted phrases and over-long
 * words count characters, and a Cyrillic letter takes two bytes in UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translator/glossary.hpp"
#include "translator/text.hpp"

namespace zl::translator {

// Readable failures for segment lists.
void PrintTo(const TextSegment& s, std::ostream* os) {
    *os << (s.kind == TextSegment::Kind::Keep ? "keep" : "send") << "(\"" << s.text << "\")";
}

namespace {

TextSegment keep(std::string text) {
    return {TextSegment::Kind::Keep, std::move(text)};
}
TextSegment send(std::string text) {
    return {TextSegment::Kind::Translate, std::move(text)};
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(unit);
    return out;
}

// A sentence of exactly `bytes` bytes with Cyrillic in it, ending in a full stop.
std::string sentence_of(std::size_t bytes) {
    // The letter Ж takes two bytes and the full stop one, which leaves bytes - 3 fillers. The
    // argument must be at least 3, or the unsigned subtraction wraps.
    return "Ж" + std::string(bytes - 3, 'x') + ".";
}

struct SegmentCase {
    const char* name;
    std::string text;
    std::vector<TextSegment> expected;
};

TEST(SplitForTranslation, CutsTextIntoKeptPiecesAndChunks) {
    // Sixty of these letters are 120 bytes, so the pair of 60 and 61 shows that the quoted-phrase
    // limit is counted in characters.
    const std::string quoted60 = repeat("ж", 60);
    const std::string quoted61 = repeat("ж", 61);
    // 300 letters make 600 bytes, over the 450-byte chunk limit. The word is therefore cut after
    // 225 characters (450 bytes), leaving 75.
    const std::string word300 = repeat("ж", 300);
    // Neighbouring kept pieces are expected as one segment, for instance a symbol run with the
    // Latin text after it. The two size rows sit on either side of the limit: 200 + 1 + 2 + 247 is
    // 450 bytes and stays whole, and one more filler makes 451 and forces the cut at the sentence
    // end.
    const SegmentCase cases[] = {
        {"emoji run kept with the text around it",
         "Аккаунт 🔥 Steam",
         {send("Аккаунт"), keep(" 🔥 Steam")}},
        {"emoji on both sides", "🔥🔥 Аккаунт ✅", {keep("🔥🔥 "), send("Аккаунт"), keep(" ✅")}},
        {"vertical bar is a symbol", "Аккаунт | Steam", {send("Аккаунт"), keep(" | Steam")}},
        {"marker and glossary parts, capitalised", "1) Почта + Стим", {keep("1) Email + Steam")}},
        {"plus separator between a chunk and a kept part",
         "Аккаунт + почта",
         {send("Аккаунт"), keep(" + email")}},
        {"only the whole word акк", "Аккаунт акк", {send("Аккаунт account")}},
        {"кс го", "кс го", {keep("CS:GO")}},
        {"white space around a run", "  Аккаунт  ", {keep("  "), send("Аккаунт"), keep("  ")}},
        {"empty lines kept", "\n\nАккаунт\n", {keep("\n\n"), send("Аккаунт"), keep("\n")}},
        {"carriage return stays with its line",
         "Аккаунт\r\nПочта",
         {send("Аккаунт"), keep("\r\nEmail")}},
        {"year is no marker", "2024. Аккаунт", {send("2024. Аккаунт")}},
        {"decimal is no marker", "1.5 кг", {send("1.5 кг")}},
        {"four digits are no marker", "2024) Аккаунт", {send("2024) Аккаунт")}},
        {"digits and bracket", "12) Аккаунт", {keep("12) "), send("Аккаунт")}},
        {"digits and dot without a space", "3.Аккаунт", {keep("3."), send("Аккаунт")}},
        {"dash marker", "— Аккаунт", {keep("— "), send("Аккаунт")}},
        {"marker after a symbol run", "✅- Аккаунт", {keep("✅- "), send("Аккаунт")}},
        {"quoted phrases", "«Привет» и «Steam»", {send("\"Привет\" и Steam")}},
        {"quoted phrase of 60 characters",
         "«" + quoted60 + "» ок",
         {send("\"" + quoted60 + "\" ок")}},
        {"quoted phrase of 61 characters left alone",
         "«" + quoted61 + "» ок",
         {send("«" + quoted61 + "» ок")}},
        {"part of 450 bytes is one chunk",
         sentence_of(200) + " Ж" + std::string(247, 'x'),
         {send(sentence_of(200) + " Ж" + std::string(247, 'x'))}},
        {"part of 451 bytes is cut into sentences",
         sentence_of(200) + " Ж" + std::string(248, 'x'),
         {send(sentence_of(200)), keep(" "), send("Ж" + std::string(248, 'x'))}},
        {"over-long word sent in two pieces, nothing dropped",
         "слово " + word300,
         {send("слово"), keep(" "), send(repeat("ж", 225)), keep(" "), send(repeat("ж", 75))}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_for_translation(c.text), c.expected) << c.name;
    }
}

TEST(SplitForTranslation, LongSentenceStartsItsOwnChunkAndNextSentenceJoinsIt) {
    // Sentence one fits a chunk; the long one never joins it, the short tail joins the
    // long one's last chunk.
    const std::string first = "Короткое предложение.";
    const std::string long_words = repeat("слово ", 50);  // 550 bytes of words
    const std::string text = first + " " + long_words + "конец. Хвост.";
    const auto chunks = pack_chunks(text);
    // The first sentence is 40 bytes and stays alone. Each "слово" with its space is 11 bytes, so
    // 41 of them fill the second chunk to exactly 450 (41 * 11 - 1). The other 9 words, "конец."
    // and the short tail share the third.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], first);
    EXPECT_TRUE(chunks[2].ends_with("конец. Хвост.")) << chunks[2];
    for (const auto& chunk : chunks) EXPECT_LE(chunk.size(), max_chunk_bytes);
}

TEST(SplitSentences, EndsOnlyBeforeWhiteSpace) {
    // A mark ends a sentence when white space follows, so "?" before "!" and the dot in "1.5" do
    // not cut. The separating white space itself is dropped.
    EXPECT_EQ(split_sentences("Да?! Нет. 1.5 кг…  ок;\tещё"),
              (std::vector<std::string>{"Да?!", "Нет.", "1.5 кг…", "ок;", "ещё"}));
    EXPECT_EQ(split_sentences("Конец."), (std::vector<std::string>{"Конец."}));
    // The lone dot counts as a sentence, while the blank rest after it is trimmed to nothing and
    // dropped.
    EXPECT_TRUE(split_sentences(" . ").size() == 1);
}

TEST(Glossary, EveryRowInItsOrder) {
    // Longer phrases must win over the shorter words inside them: "первая почта" becomes "original
    // email", not a half-replaced phrase, and "кс го" must not stop at "CS". The last three rows
    // come back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"первая почта", "original email"},
        {"Родная Почта", "original email"},
        {"почта", "email"},
        {"почтой", "email"},
        {"фейсит", "Faceit"},
        {"реверифнутый", "re-verification"},
        {"вериф", "verified"},
        {"лвл", "lvl"},
        {"эло", "Elo"},
        {"праймом", "Prime"},
        {"стима", "Steam"},
        {"кс 2", "CS2"},
        {"КС2", "CS2"},
        {"кс го", "CS:GO"},
        {"ксго", "CS:GO"},
        {"кс", "CS"},
        {"доты", "Dota"},
        {"фортнайт", "Fortnite"},
        {"валоранта", "Valorant"},
        {"роблокс", "Roblox"},
        {"майнкрафте", "Minecraft"},
        {"геншин", "Genshin"},
        {"варфейс", "Warface"},
        {"бравл старс", "Brawl Stars"},
        {"гта", "GTA"},
        {"ммр", "MMR"},
        {"акков", "account"},
        {"скинами", "skins"},
        {"инв", "inventory"},
        {"голды", "gold"},
        {"бустом", "boost"},
        {"калибровка", "calibration"},
        {"чеками", "receipts"},
        {"автовыдача", "auto-delivery"},
        {"выдачей", "delivery"},
        {"матчей", "matches"},
        {"медалями", "medals"},
        {"прокачка", "boost"},
        // whole words only
        {"Аккаунт", "Аккаунт"},
        {"скин", "скин"},
        {"кска", "кска"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(apply_glossary(in), out) << in;
}

TEST(ListMarker, MarkerTakesTheWhiteSpaceAfterIt) {
    // The no-break space U+00A0 counts as white space too, so the marker takes both it and the
    // plain space.
    const auto m = split_list_marker("•\u00A0 текст");
    EXPECT_EQ(m.marker, "•\u00A0 ");
    EXPECT_EQ(m.rest, "текст");
    EXPECT_EQ(split_list_marker("12.текст").marker, "12.");
    // A plus is no list marker; between spaces it separates the parts of a line.
    EXPECT_EQ(split_list_marker("+ текст").marker, "");
}

TEST(SymbolChars, RangesAndSingles) {
    // These include the edges of the accepted ranges, and the next list holds neighbours one step
    // outside, such as U+218F before U+2190 and U+2C00 after U+2BFF.
    for (const char32_t c : {U'|', U'\u00A9', U'\u200D', U'\u2190', U'\u2BFF', U'\uE000',
                             U'\U0001F000', U'\U0001FAFF', U'\uFE0F'}) {
        EXPECT_TRUE(is_symbol_char(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U'a', U'ж', U'\u218F', U'\u2C00', U'\U0001FB00', U'+', U'-'}) {
        EXPECT_FALSE(is_symbol_char(c)) << static_cast<unsigned>(c);
    }
    // The letter here is U+04FF, the last one accepted; U+0500 is one past it.
    EXPECT_TRUE(has_cyrillic("aӿ"));
    EXPECT_FALSE(has_cyrillic("a\u0500"));
}

}  // namespace
}  // namespace zl::translator

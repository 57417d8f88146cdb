/*
 * Prepares a text for translation by swapping known Russian gaming terms for fixed English words
 * and by normalising quoted names. The rows of the table are compiled once into whole-word,
 * case-insensitive patterns and then applied one after another, each to the result of the previous
 * one. The table order therefore decides which of two overlapping terms wins. Quoted phrases are
 * handled by a separate pass with its own pattern.
 */
#include "translator/glossary.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "translator/pattern.hpp"
#include "translator/text.hpp"

namespace zl::translator {

namespace {

struct GlossaryRow {
    // Only the bare alternatives: the letter-case flag and the word boundaries are added when the
    // row is compiled.
    std::string_view pattern;
    std::string_view english;
};

// Order matters: "первая почта" before "почта", "кс 2" and "кс го" before "кс".
constexpr std::array<GlossaryRow, 34> glossary_rows{{
    {R"((?:перв\w*|родн\w*|перво\w*|оригинальн\w*)\s+почт\w*)", "original email"},
    {R"(почт(?:а|ы|у|ой|е))", "email"},
    {R"(фейсит\w*|фэйсит\w*|фасеит\w*)", "Faceit"},
    {R"(ревериф\w*|реверифнут\w*)", "re-verification"},
    {R"(верифнут\w*|вериф)", "verified"},
    {R"(лвл\w*|лвла)", "lvl"},
    {R"(эло|ело)", "Elo"},
    {R"(прайм\w*)", "Prime"},
    {R"(стим(?:а|е|ом|у)?)", "Steam"},
    {R"(кс\s?2)", "CS2"},
    {R"(кс\s?го|ксго)", "CS:GO"},
    {R"(кс)", "CS"},
    {R"(дот(?:а|ы|е|у|ой))", "Dota"},
    {R"(фортнайт\w*)", "Fortnite"},
    {R"(валорант\w*)", "Valorant"},
    {R"(роблокс\w*)", "Roblox"},
    {R"(майнкрафт\w*)", "Minecraft"},
    {R"(геншин\w*)", "Genshin"},
    {R"(варфейс\w*)", "Warface"},
    {R"(бравл\w*\s+старс\w*)", "Brawl Stars"},
    {R"(гта)", "GTA"},
    {R"(ммр)", "MMR"},
    {R"(акк(?:а|и|ов|у|ом)?)", "account"},
    {R"(скин(?:ы|ов|ами|ах))", "skins"},
    {R"(инв)", "inventory"},
    {R"(голд(?:а|ы|у|ой)?)", "gold"},
    {R"(буст\w*)", "boost"},
    {R"(калибровк\w*)", "calibration"},
    {R"(чек(?:и|ов|ами|ах))", "receipts"},
    {R"(автовыдач\w*)", "auto-delivery"},
    {R"(выдач(?:а|и|у|ей|е))", "delivery"},
    {R"(матч(?:а|ей|и|ам|ами)?)", "matches"},
    {R"(медал(?:ь|и|ей|ями|ях))", "medals"},
    {R"(прокачк\w*)", "boost"},
}};

struct CompiledRow {
    // A Pattern can be neither copied nor moved, so the vector holds pointers to them.
    std::unique_ptr<Pattern> pattern;
    // Points at a string literal of the table, so it stays valid for the life of the program.
    std::string_view english;
};

// Compiled together on first use; the static's initialisation is the once-only guard.
const std::vector<CompiledRow>& glossary() {
    static const std::vector<CompiledRow> rows = [] {
        std::vector<CompiledRow> made;
        made.reserve(glossary_rows.size());
        for (const auto& row : glossary_rows) {
            // The group keeps both boundaries on every alternative. Without it "эло|ело" would
            // read as "\bэло" or "ело\b" and match inside longer words.
            const std::string source = "(?i)\\b(?:" + std::string(row.pattern) + ")\\b";
            made.push_back({std::make_unique<Pattern>(source, "static glossary"), row.english});
        }
        return made;
    }();
    return rows;
}

const Pattern& quoted_phrase() {
    // The opening and closing sets are not paired, so a phrase may open with one style and close
    // with another. “ is in both because it also closes „…“. The content excludes quote marks and
    // line breaks, so a match cannot run across two phrases; one longer than 60 characters keeps
    // its marks.
    static const Pattern pattern(R"(["«“„]([^"«»“”„\n]{1,60})["»”“])", "static regex");
    return pattern;
}

}  // namespace

std::string apply_glossary(std::string_view text) {
    std::string current(text);
    for (const auto& row : glossary()) {
        // A term replaced by an early row is out of reach of the later ones: "кс 2" is already
        // "CS2" when the row for "кс" runs. The English words hold no Cyrillic, so no later row
        // matches them.
        if (auto replaced = row.pattern->replace_all(current, row.english)) {
            current = std::move(*replaced);
        }
    }
    return current;
}

std::string normalize_quoted_phrases(std::string_view text) {
    auto replaced =
        quoted_phrase().replace_all(text, [](const Pattern::Match& match, std::string& out) {
            // «Скин» becomes "Скин" in ASCII quotes, while «Faceit» becomes plain Faceit. One
            // Cyrillic letter is enough to keep the quotes.
            if (has_cyrillic(match.group1)) {
                out.push_back('"');
                out.append(match.group1);
                out.push_back('"');
            } else {
                out.append(match.group1);
            }
        });
    // Without a match there is no new string, so the input is copied unchanged.
    return replaced ? std::move(*replaced) : std::string(text);
}

}  // namespace zl::translator

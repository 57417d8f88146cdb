// Matching lots just created to the rows of their section by title.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zuvelo/lots_discovery.hpp"

namespace zl::market {
namespace {

using Ids = std::vector<std::optional<std::uint64_t>>;
using Known = std::optional<std::set<std::uint64_t>>;

// The key is lower-cased, "ё" is folded to "е", and spaces and punctuation are dropped. A title
// made only of punctuation gives an empty key, so it has nothing to be compared by.
TEST(TitleMatchKey, KeepsLettersAndDigitsOnly) {
    EXPECT_EQ(title_match_key("Аккаунт Ёлка — 100 ур.!"), "аккаунтелка100ур");
    EXPECT_EQ(title_match_key(" .,!— "), "");
}

// The result holds one entry per title, in the order of the titles. Rows with an equal key are
// given out first, then rows whose key begins with the title's, the shortest first; on a tie the
// larger id goes first. Titles and rows still left are paired only if there are equally many of
// them, as with "Zzz" and "Q".
TEST(CreatedOffers, MatchTable) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<SectionRow> rows;
        Known known;
        Ids want;
    };
    // An empty set says that no lot existed before, which is different from nullopt, where that is
    // unknown. In the latter case only an equal key with a single candidate row is accepted, with
    // no prefixes and no pairing of leftovers.
    const Known none_before = std::set<std::uint64_t>{};
    const std::vector<Case> cases = {
        {"known id never given",
         {"Gold"},
         {{1, "Gold"}, {5, "Gold!"}},
         std::set<std::uint64_t>{1},
         {5}},
        {"larger id to the first of equal titles",
         {"Gold", "gold"},
         {{7, "Gold"}, {9, "GOLD"}},
         none_before,
         {9, 7}},
        {"shortest prefix wins",
         {"Gold"},
         {{3, "Gold 100 extra"}, {4, "Gold 1"}},
         none_before,
         {4}},
        {"equally short prefixes: the larger id, in either page order",
         {"Gold", "Silver"},
         {{3, "Gold 1"}, {4, "Gold 2"}, {8, "Silver 2"}, {6, "Silver 1"}},
         none_before,
         {4, 8}},
        {"leftover paired when counts equal",
         {"A", "B", "Zzz"},
         {{1, "A"}, {2, "B"}, {3, "Q"}},
         none_before,
         {1, 2, 3}},
        {"leftover not paired when counts differ",
         {"A", "X", "Y"},
         {{1, "A"}, {2, "Q"}},
         none_before,
         {1, std::nullopt, std::nullopt}},
        {"punctuation title gets a leftover",
         {"A", "!!!"},
         {{1, "A"}, {2, "Q"}},
         none_before,
         {1, 2}},
        {"no known ids: two candidates",
         {"Gold"},
         {{1, "Gold"}, {2, "gold"}},
         std::nullopt,
         {std::nullopt}},
        {"no known ids: one candidate, two titles",
         {"Gold", "Gold"},
         {{1, "Gold"}},
         std::nullopt,
         {1, std::nullopt}},
        {"no known ids: no prefix, no pairing",
         {"Gold", "!!"},
         {{1, "Gold 1"}, {2, "Q"}},
         std::nullopt,
         {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_created_offers(c.titles, c.rows, c.known), c.want) << c.name;
    }
}

}  // namespace
}  // namespace zl::market

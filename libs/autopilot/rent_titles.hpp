#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvelo/showcase.hpp"

// Reading rental offer titles: which game a title names and for how many hours it rents.
namespace zl::autopilot {

// Lower-cased words, "ё" as "е", ASCII digit runs split from letter runs, the roman
// numerals "i" to "v" as digits: «Аренда GTA V на 3дня!» gives аренда gta 5 на 3 дня.
std::vector<std::string> rental_words(std::string_view text);

// A word list with its words joined, for the test that finds a name inside glued words.
struct RentalWords {
    std::vector<std::string> words;
    std::string joined;
    std::size_t joined_chars = 0;  // scalars, not bytes
};
RentalWords join_rental_words(std::vector<std::string> words);

// The row's data attributes decide first ("аренд" wins over "продаж"), then the title.
bool is_rental_offer(const market::ShowcaseOffer& offer);
// The same with the title's words already read.
bool is_rental_offer(const market::ShowcaseOffer& offer,
                     const std::vector<std::string>& title_words);

// The title's words without the game's name when the title names the game: the name as a
// run of words, else (for names of four characters or more) inside the glued title, which
// then stays whole. `game` must have words.
std::optional<std::vector<std::string>> match_rental_game(const RentalWords& title,
                                                          const RentalWords& game);

// The first rental period the words announce, in hours from 1 to 8760.
std::optional<std::uint32_t> read_rental_hours(const std::vector<std::string>& words);

}  // namespace zl::autopilot

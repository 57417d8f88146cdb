#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The BIP-39 English word list, which the TON mnemonic uses as well.
namespace zl::ton {

inline constexpr std::size_t bip39_word_count = 2048;

const std::array<std::string_view, bip39_word_count>& bip39_words();
// The word's 11-bit index, or nothing for a word outside the list (exact bytes).
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

}  // namespace zl::ton

#pragma once

#include <span>
#include <string_view>

#include "ton/secret.hpp"

// What the seller typed as a wallet phrase, cleaned, and the two checks of a phrase.
namespace zl::ton {

// Splits at Unicode White_Space, keeps each piece from its first to its last ASCII letter,
// lower-cases it and joins the non-empty pieces with single spaces. This is also the
// form in which the phrase is stored.
SecretString normalize_phrase(std::string_view text);
// The words of the cleaned phrase.
PhraseWords phrase_words(std::string_view text);
// The words joined by single spaces.
SecretString join_words(std::span<const SecretString> words);

// BIP-39: 12, 15, 18, 21 or 24 words of the list whose checksum bits match the first bits
// of SHA-256 of the entropy.
bool is_bip39_phrase(std::span<const SecretString> words);

// The TON mnemonic's basic check: 24 words of the list whose entropy, stretched with the
// salt "TON seed version", begins with a zero byte.
bool is_ton_phrase(std::span<const SecretString> words);

// The TON mnemonic's entropy: HMAC-SHA512 keyed with the joined words over no message.
SecretArray<64> ton_entropy(std::span<const SecretString> words);

}  // namespace zl::ton

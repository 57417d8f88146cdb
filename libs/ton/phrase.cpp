/*
 * Cleans what was typed as a phrase and decides whether its words form a valid one.
 * normalize_phrase cuts the text at white space and passes the pieces to append_piece;
 * phrase_words then splits that cleaned text, and both checks work on the resulting words. The
 * BIP-39 check rebuilds the bits behind the words, while the TON check stretches the joined words.
 * Text taken from the phrase stays in wiping buffers, or is wiped by hand where a plain string is
 * needed.
 */
#include "ton/phrase.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text.hpp"
#include "ton/crypto.hpp"
#include "ton/word_list.hpp"

namespace zl::ton {
namespace {

// Fixed ranges do not depend on the locale, and the bytes of a multi-byte UTF-8 character simply
// fail the test.
bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends the cleaned form of one piece (see normalize_phrase), if it has a letter.
void append_piece(SecretString& out, std::string_view piece) {
    const auto first = std::find_if(piece.begin(), piece.end(), is_ascii_letter);
    if (first == piece.end()) return;
    // base() of the reverse iterator points just past the last letter, so last - first is the
    // length: "1.Word," keeps "Word".
    const auto last = std::find_if(piece.rbegin(), piece.rend(), is_ascii_letter).base();
    const std::string_view kept(&*first, static_cast<std::size_t>(last - first));
    if (!out.empty()) out += ' ';
    if (std::all_of(kept.begin(), kept.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (const char c : kept) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return;
    }
    // core::to_lower hands back a plain std::string, so its bytes are cleansed as soon as they are
    // copied. ASCII pieces avoid this copy.
    std::string lowered = core::to_lower(kept);
    out.append(lowered.data(), lowered.size());
    wipe(lowered);
}

}  // namespace

SecretString normalize_phrase(std::string_view text) {
    SecretString out;
    out.reserve(text.size());
    std::size_t piece_start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // next_scalar moves pos past the character, so its start is saved first; at white space
        // this is where the piece ends.
        const std::size_t at = pos;
        if (core::is_white_space(core::next_scalar(text, pos))) {
            if (piece_start != std::string_view::npos) {
                append_piece(out, text.substr(piece_start, at - piece_start));
                piece_start = std::string_view::npos;
            }
        } else if (piece_start == std::string_view::npos) {
            piece_start = at;
        }
    }
    // The last piece has no white space after it to close it.
    if (piece_start != std::string_view::npos) append_piece(out, text.substr(piece_start));
    return out;
}

PhraseWords phrase_words(std::string_view text) {
    const SecretString cleaned = normalize_phrase(text);
    PhraseWords words;
    std::size_t start = 0;
    // With an empty text the loop runs once, finds an empty range and adds no word.
    while (start <= cleaned.size()) {
        std::size_t end = cleaned.find(' ', start);
        if (end == SecretString::npos) end = cleaned.size();
        if (end > start) words.emplace_back(cleaned, start, end - start);
        start = end + 1;
    }
    return words;
}

SecretString join_words(std::span<const SecretString> words) {
    SecretString joined;
    std::size_t length = 0;
    for (const auto& word : words) length += word.size() + 1;
    joined.reserve(length);
    for (const auto& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

bool is_bip39_phrase(std::span<const SecretString> words) {
    const std::size_t count = words.size();
    // These bounds also keep the bits within the 33 bytes below: 24 words fill 264 bits exactly.
    if (count < 12 || count > 24 || count % 3 != 0) return false;
    // 11 bits a word, at most 264 bits: entropy (32 bits per 3 words) then the checksum
    // (1 bit per 3 words).
    SecretArray<33> bits;
    std::size_t bit = 0;
    for (const auto& word : words) {
        const auto index = bip39_word_index(std::string_view(word.data(), word.size()));
        if (!index) return false;
        for (int i = 10; i >= 0; --i, ++bit) {
            // Bits are written from the top of each byte. A first word with index 3 (00000000011)
            // sets bits 9 and 10, which makes the second byte 0x60.
            if ((*index >> i) & 1) bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    // 12 words give 132 bits, 128 of them entropy, so 16 bytes and a 4-bit checksum; 24 words give
    // 32 bytes and 8 bits.
    const std::size_t entropy_bytes = count * 11 * 32 / 33 / 8;
    const std::size_t checksum_bits = count / 3;
    Sha256 digest = sha256(ByteView(bits.data(), entropy_bytes));
    // The checksum starts on a byte boundary and fits in one byte; the mask is 0xF0 for 12 words
    // and 0xFF for 24.
    const auto mask = static_cast<std::uint8_t>(0xFFu << (8 - checksum_bits));
    const bool matches = (digest[0] & mask) == (bits[entropy_bytes] & mask);
    OPENSSL_cleanse(digest.data(), digest.size());
    return matches;
}

SecretArray<64> ton_entropy(std::span<const SecretString> words) {
    const SecretString joined = join_words(words);
    return hmac_sha512(as_bytes(std::string_view(joined.data(), joined.size())), {});
}

bool is_ton_phrase(std::span<const SecretString> words) {
    if (words.size() != 24) return false;
    for (const auto& word : words) {
        // The cheap list lookup comes before the PBKDF2 rounds, so a mistyped word is refused
        // early.
        if (!bip39_word_index(std::string_view(word.data(), word.size()))) return false;
    }
    const SecretArray<64> entropy = ton_entropy(words);
    SecretArray<64> stretched;
    // 100000 / 256 rounds, as the TON mnemonic standard checks a phrase without password.
    if (!pbkdf2_sha512(entropy.view(), as_bytes("TON seed version"), 390,
                       std::span<std::uint8_t>(stretched.data(), stretched.size()))) {
        return false;
    }
    return stretched[0] == 0;
}

}  // namespace zl::ton

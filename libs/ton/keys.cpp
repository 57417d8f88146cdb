/*
 * Turns a typed phrase into an Ed25519 key pair. derive_key_pair splits the phrase into words,
 * runs the check that belongs to the chosen scheme, and then stretches the words into a 32-byte
 * seed: through bip39_seed and three SLIP-0010 steps, or through ton_entropy and PBKDF2. Both
 * routes meet at the public key computation. Failures come back as a FragmentError, and exceptions
 * from the helpers are turned into one too.
 */
#include "ton/keys.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ton/crypto.hpp"
#include "ton/phrase.hpp"

namespace zl::ton {
namespace {

// The first 32 bytes of an HMAC-SHA512 result become the key and the last 32 the chain code, for
// master and child nodes alike.
Slip10Node split_node(const SecretArray<64>& i) {
    Slip10Node node;
    std::copy_n(i.data(), 32, node.key.data());
    std::copy_n(i.data() + 32, 32, node.chain_code.data());
    return node;
}

FragmentError refused() {
    return wallet_failure(std::string(phrase_refused_message));
}

// The m/44'/607'/0' key of a BIP-39 phrase.
SecretArray<32> multichain_seed(std::span<const SecretString> words) {
    const SecretArray<64> seed = bip39_seed(words);
    Slip10Node node = slip10_master(seed.view());
    // Each pass replaces the node by its child, so the order of the numbers is the path. They are
    // plain here because slip10_hardened_child sets the top bit.
    for (const std::uint32_t index : {44u, 607u, 0u}) node = slip10_hardened_child(node, index);
    return node.key;
}

}  // namespace

SecretArray<64> bip39_seed(std::span<const SecretString> words) {
    const SecretString joined = join_words(words);
    SecretArray<64> seed;
    if (!pbkdf2_sha512(as_bytes(std::string_view(joined.data(), joined.size())),
                       as_bytes("mnemonic"), 2048,
                       std::span<std::uint8_t>(seed.data(), seed.size()))) {
        // The return type has no place for an error, so the failure is thrown; derive_key_pair
        // catches it and answers with the refusal.
        throw std::runtime_error("PBKDF2-HMAC-SHA512 failed");
    }
    return seed;
}

Slip10Node slip10_master(std::span<const std::uint8_t> seed) {
    return split_node(hmac_sha512(as_bytes("ed25519 seed"), {seed}));
}

Slip10Node slip10_hardened_child(const Slip10Node& parent, std::uint32_t index) {
    const std::uint32_t hardened = index | 0x80000000u;
    const std::uint8_t zero = 0;
    // The index goes in with its highest byte first: 44 becomes 0x8000002C and is hashed as 80 00
    // 00 2c.
    const std::array<std::uint8_t, 4> number = {
        static_cast<std::uint8_t>(hardened >> 24), static_cast<std::uint8_t>(hardened >> 16),
        static_cast<std::uint8_t>(hardened >> 8), static_cast<std::uint8_t>(hardened)};
    return split_node(hmac_sha512(parent.chain_code.view(),
                                  {ByteView(&zero, 1), parent.key.view(), ByteView(number)}));
}

core::Result<KeyPair, FragmentError> derive_key_pair(std::string_view phrase, bool multichain) {
    const PhraseWords words = phrase_words(phrase);
    // is_bip39_phrase would also take 15, 18 or 21 words, but such phrases end here with the
    // length message.
    if (words.size() != 12 && words.size() != 24) {
        return wallet_failure(std::string(phrase_length_message) + std::to_string(words.size()));
    }
    SecretArray<32> seed;
    try {
        if (multichain) {
            if (!is_bip39_phrase(words)) return refused();
            seed = multichain_seed(words);
        } else {
            if (!is_ton_phrase(words)) return refused();
            const SecretArray<64> entropy = ton_entropy(words);
            SecretArray<64> stretched;
            if (!pbkdf2_sha512(entropy.view(), as_bytes("TON default seed"), 100000,
                               std::span<std::uint8_t>(stretched.data(), stretched.size()))) {
                return refused();
            }
            // The TON seed is the first half of the 64 stretched bytes; the rest is dropped and
            // wiped with its buffer.
            std::copy_n(stretched.data(), 32, seed.data());
        }
    } catch (const std::exception&) {
        // The primitives' own texts say nothing of the phrase, but the seller only needs
        // to know that it gave no key.
        return refused();
    }
    const auto public_key = ed25519_public_key(seed.view());
    if (!public_key) return refused();
    KeyPair pair;
    pair.public_key = *public_key;
    std::copy(seed.bytes.begin(), seed.bytes.end(), pair.secret_key.data());
    std::copy(public_key->begin(), public_key->end(), pair.secret_key.data() + 32);
    return pair;
}

}  // namespace zl::ton

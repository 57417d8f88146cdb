#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "ton/fragment_error.hpp"
#include "ton/secret.hpp"

// From a phrase to an Ed25519 key pair, by the TON mnemonic or by BIP-39 and SLIP-0010.
// 100,000 rounds of PBKDF2 take tens of milliseconds: call from the blocking pool.
namespace zl::ton {

inline constexpr std::string_view phrase_length_message =
    "Нужна фраза из 12 или 24 слов, сейчас слов: ";
inline constexpr std::string_view phrase_refused_message =
    "Фраза не подходит: проверьте слова и их порядок";

struct KeyPair {
    std::array<std::uint8_t, 32> public_key{};
    SecretArray<64> secret_key;  // the 32-byte seed, then the public key
};

// `multichain`: a BIP-39 phrase of a multi-currency wallet, on the path m/44'/607'/0';
// otherwise a TON-native phrase. The error names no word of the phrase.
core::Result<KeyPair, FragmentError> derive_key_pair(std::string_view phrase, bool multichain);

// The BIP-39 seed of the words without a passphrase.
SecretArray<64> bip39_seed(std::span<const SecretString> words);

// A SLIP-0010 Ed25519 node.
struct Slip10Node {
    SecretArray<32> key;
    SecretArray<32> chain_code;
};
Slip10Node slip10_master(std::span<const std::uint8_t> seed);
// The hardened child `index` (below 2^31; the hardened bit is added here).
Slip10Node slip10_hardened_child(const Slip10Node& parent, std::uint32_t index);

}  // namespace zl::ton

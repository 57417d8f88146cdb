#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "autopilot/telegram_settings.hpp"
#include "core/result.hpp"
#include "ton/cell.hpp"
#include "ton/fragment_error.hpp"
#include "ton/secret.hpp"

// A wallet of a phrase: its key pair and the address of its contract's initial state.
namespace zl::ton {

// W5: network -239, workchain 0, version 0, subwallet 0. v4R2: the standard subwallet of
// workchain 0.
inline constexpr std::uint32_t w5_wallet_id = 2147483409;
inline constexpr std::uint32_t v4r2_wallet_id = 698983191;

inline constexpr std::string_view wallet_build_failed = "Не удалось собрать кошелёк: ";

std::uint32_t wallet_id_of(autopilot::WalletVersion version);

using AccountId = std::array<std::uint8_t, 32>;

struct DerivedWallet {
    std::array<std::uint8_t, 32> public_key{};
    SecretArray<64> secret_key;  // the Ed25519 seed, then the public key
    std::int32_t workchain = 0;
    AccountId account_id{};
    std::uint32_t wallet_id = 0;
    autopilot::WalletVersion version = autopilot::WalletVersion::V5r1;
};

// The initial data cell of the version for a fresh wallet (seqno 0).
core::Result<CellRef, std::string> wallet_data_cell(autopilot::WalletVersion version,
                                                    std::span<const std::uint8_t, 32> public_key);
// A state init with code and data and nothing else.
core::Result<CellRef, std::string> state_init_cell(CellRef code, CellRef data);
// The account id of the version's wallet for a public key: the state init's hash.
core::Result<AccountId, std::string> wallet_account_id(
    autopilot::WalletVersion version, std::span<const std::uint8_t, 32> public_key);

// The phrase's keys (derive_key_pair) and the address of the version's contract on
// workchain 0. Slow for the "ton" scheme: call from the blocking pool.
core::Result<DerivedWallet, FragmentError> wallet_from_mnemonic(std::string_view phrase,
                                                                autopilot::WalletVersion version,
                                                                bool multichain);

}  // namespace zl::ton

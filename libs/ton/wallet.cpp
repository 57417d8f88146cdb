/*
 * Computes a wallet's address from a phrase without asking the network. The phrase gives a key
 * pair, the public key and version give the contract's data cell, and that cell joined with the
 * version's code forms the initial state whose hash is the account id. An error at any step stops
 * the chain and is passed up.
 */
#include "ton/wallet.hpp"

#include <utility>

#include "ton/keys.hpp"
#include "ton/wallet_code.hpp"

namespace zl::ton {

// Any version other than V4r2 gets the W5 id.
std::uint32_t wallet_id_of(autopilot::WalletVersion version) {
    return version == autopilot::WalletVersion::V4r2 ? v4r2_wallet_id : w5_wallet_id;
}

// Order and width of the fields are hashed into the address, so changing either would yield a
// different wallet for the same key.
core::Result<CellRef, std::string> wallet_data_cell(autopilot::WalletVersion version,
                                                    std::span<const std::uint8_t, 32> public_key) {
    CellBuilder data;
    if (version == autopilot::WalletVersion::V5r1) data.store_bit(true);  // signature allowed
    data.store_uint(0, 32);                                               // seqno
    data.store_uint(wallet_id_of(version), 32);
    data.store_bytes(public_key);
    data.store_bit(false);  // no extensions (W5) or plugins (v4R2): an empty dictionary
    return data.build();
}

core::Result<CellRef, std::string> state_init_cell(CellRef code, CellRef data) {
    CellBuilder init;
    init.store_bit(false);  // no split depth
    init.store_bit(false);  // not special
    // The set bit says that a reference follows. Code must come before data, because references
    // are told apart by position.
    init.store_bit(true).store_ref(std::move(code));
    init.store_bit(true).store_ref(std::move(data));
    init.store_bit(false);  // no library
    return init.build();
}

core::Result<AccountId, std::string> wallet_account_id(
    autopilot::WalletVersion version, std::span<const std::uint8_t, 32> public_key) {
    const auto& code = wallet_code_cell(version);
    if (!code) return code.error();
    auto data = wallet_data_cell(version, public_key);
    if (!data) return std::move(data).error();
    auto init = state_init_cell(code.value(), std::move(data).value());
    if (!init) return std::move(init).error();
    return init.value()->hash();
}

core::Result<DerivedWallet, FragmentError> wallet_from_mnemonic(std::string_view phrase,
                                                                autopilot::WalletVersion version,
                                                                bool multichain) {
    auto pair = derive_key_pair(phrase, multichain);
    if (!pair) return std::move(pair).error();
    const auto account = wallet_account_id(version, pair->public_key);
    // Cell errors are plain strings, so they are wrapped here into the error type that phrase
    // failures already have.
    if (!account) return wallet_failure(std::string(wallet_build_failed) + account.error());
    DerivedWallet wallet;
    wallet.public_key = pair->public_key;
    wallet.secret_key = pair->secret_key;
    // The workchain is not part of the hash; it belongs to the address beside the id.
    wallet.workchain = 0;
    wallet.account_id = account.value();
    wallet.wallet_id = wallet_id_of(version);
    wallet.version = version;
    return wallet;
}

}  // namespace zl::ton

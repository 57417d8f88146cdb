#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/telegram_settings.hpp"
#include "autopilot/telegram_settings_json.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "ton/secret.hpp"
#include "ton/toncenter.hpp"
#include "ton/wallet.hpp"

// The wallets one phrase stands for, which of them holds the money, and the view of a
// wallet the interface gets.
namespace zl::ton {

enum class LookupState { Inactive, Active, Undetermined };

// One wallet of a phrase with its lookup; balance 0 when the lookup failed.
struct WalletCandidate {
    Amount balance = 0;
    LookupState state = LookupState::Undetermined;
    DerivedWallet wallet;
    autopilot::WalletScheme scheme = autopilot::WalletScheme::Ton;
    std::optional<FragmentError> failure;  // why the lookup failed, when it did
};

struct WalletPair {
    autopilot::WalletScheme scheme = autopilot::WalletScheme::Ton;
    autopilot::WalletVersion version = autopilot::WalletVersion::V5r1;
    bool operator==(const WalletPair&) const = default;
};

inline constexpr std::chrono::milliseconds scan_pause{1100};
inline constexpr std::string_view scan_refused_text =
    "Фраза не подходит: нужна фраза из 12 или 24 слов, проверьте слова и их порядок";

// "W5" / "v4R2", and "фраза TON" / "мультивалютная фраза", as the journal writes them.
std::string_view wallet_version_label(autopilot::WalletVersion version);
std::string_view wallet_scheme_label(autopilot::WalletScheme scheme);

// Every wallet the (cleaned) phrase admits, "ton" before "multichain" and v5r1 before
// v4r2, `leave_out` skipped, each looked up in turn with 1.1 s between lookups (none
// before the first when nothing is left out). A lookup that fails leaves its candidate
// undetermined. Derivation runs on the blocking pool.
core::Task<core::Result<std::vector<WalletCandidate>>> scan_wallet_candidates(
    core::Runtime& runtime, SecretString phrase, std::optional<std::string> api_key,
    std::string proxy_url, std::optional<WalletPair> leave_out, TonClientOptions options = {});

// The candidate in use with the most TON, the later one on a tie; nothing when none is in
// use (a successful lookup with money or an active contract).
std::optional<std::size_t> pick_funded_candidate(std::span<const WalletCandidate> candidates);

// The first lookup failure when a lookup failed and no wallet that answered is in use: the
// failed one may hold the money. Nothing when a wallet in use answered or nothing failed.
std::optional<FragmentError> blind_scan_failure(std::span<const WalletCandidate> candidates);

struct WalletView {
    std::string address;
    autopilot::WalletVersion version = autopilot::WalletVersion::V5r1;
    autopilot::WalletScheme scheme = autopilot::WalletScheme::Ton;
    std::optional<double> balance;  // TON; none when the lookup failed
    std::optional<double> usdt;
    bool active = false;
    bool operator==(const WalletView&) const = default;
};

WalletView make_wallet_view(const DerivedWallet& wallet, autopilot::WalletScheme scheme,
                            Amount balance, LookupState state);

}  // namespace zl::ton

// {"address","version","scheme","balance","usdt","active"}, null for what is absent.
template <>
struct zl::core::JsonRecord<zl::ton::WalletView> {
    using T = zl::ton::WalletView;
    static constexpr std::string_view expecting = "struct WalletView";
    static constexpr auto fields = std::tuple{
        field("address", &T::address), field("version", &T::version), field("scheme", &T::scheme),
        field("balance", &T::balance), field("usdt", &T::usdt),       field("active", &T::active),
    };
    static T defaults() { return {}; }
};

/*
 * Turns one phrase into the wallets it can stand for, looks each one up, and says which one is in
 * use. The scan checks the phrase first, then derives and queries one scheme and version pair at a
 * time, so the result list keeps the scan order. A failed lookup stays in that list as an
 * undetermined candidate, while a failed derivation ends the whole scan. The picking functions
 * work on the finished list and share one test of what counts as in use.
 */
#include "ton/wallet_scan.hpp"

#include <memory>
#include <utility>

#include "autopilot/telegram_settings_json.hpp"
#include "ton/address.hpp"
#include "ton/phrase.hpp"

namespace zl::ton {
namespace {

using autopilot::WalletScheme;
using autopilot::WalletVersion;

constexpr WalletVersion versions[] = {WalletVersion::V5r1, WalletVersion::V4r2};

// The schemes the phrase is valid in, "ton" first.
std::vector<WalletScheme> admitted_schemes(std::string_view phrase) {
    const PhraseWords words = phrase_words(phrase);
    std::vector<WalletScheme> schemes;
    // A 24-word phrase can pass both checks, which gives two schemes and up to four candidates. A
    // phrase of another length can only be multichain.
    if (words.size() == 24 && is_ton_phrase(words)) schemes.push_back(WalletScheme::Ton);
    if (is_bip39_phrase(words)) schemes.push_back(WalletScheme::Multichain);
    return schemes;
}

bool in_use(const WalletCandidate& candidate) {
    // Money on an inactive contract counts, and so does an active contract with balance 0. An
    // undetermined candidate is ruled out first, because its balance of 0 is a default and not an
    // answer.
    return candidate.state != LookupState::Undetermined &&
           (candidate.balance > 0 || candidate.state == LookupState::Active);
}

}  // namespace

std::string_view wallet_version_label(WalletVersion version) {
    return version == WalletVersion::V5r1 ? "W5" : "v4R2";
}

std::string_view wallet_scheme_label(WalletScheme scheme) {
    return scheme == WalletScheme::Ton ? "фраза TON" : "мультивалютная фраза";
}

// The phrase, key, proxy and options are taken by value because the coroutine suspends and could
// outlive the caller's copies. The runtime is held by reference and must live until the task ends.
core::Task<core::Result<std::vector<WalletCandidate>>> scan_wallet_candidates(
    core::Runtime& runtime, SecretString phrase, std::optional<std::string> api_key,
    std::string proxy_url, std::optional<WalletPair> leave_out, TonClientOptions options) {
    // Shared with the blocking jobs, which may outlive nothing but must not copy the phrase.
    const auto shared_phrase = std::make_shared<const SecretString>(std::move(phrase));
    auto check = [shared_phrase] { return admitted_schemes(*shared_phrase); };
    const std::vector<WalletScheme> schemes =
        co_await core::run_blocking(runtime, std::move(check));
    // Refusing here, before the client is built, means a phrase that fits no scheme causes no
    // lookup.
    if (schemes.empty()) {
        co_return core::make_app_error_kept(core::ErrorKind::Invalid,
                                            std::string(scan_refused_text));
    }
    auto client = build_ton_client(api_key, proxy_url, options);
    if (!client) co_return std::move(client).error();

    std::vector<WalletCandidate> candidates;
    // With a pair left out, the first lookup waits too. For two schemes a full scan makes four
    // lookups with three pauses, and a scan with one pair left out makes three lookups with three
    // pauses.
    bool first = !leave_out.has_value();
    for (const WalletScheme scheme : schemes) {
        for (const WalletVersion version : versions) {
            // An empty leave_out compares unequal to every pair, so nothing is skipped then.
            if (leave_out == WalletPair{scheme, version}) continue;
            auto derive = [shared_phrase, version, scheme] {
                return wallet_from_mnemonic(*shared_phrase, version,
                                            scheme == WalletScheme::Multichain);
            };
            auto derived = co_await core::run_blocking(runtime, std::move(derive));
            if (!derived) co_return fragment_error_to_app_error(derived.error());
            // The pause comes after the derivation and right before the request, so the time spent
            // deriving cannot shorten the gap between two lookups.
            if (!first) co_await core::sleep_for(runtime.clock(), scan_pause);
            first = false;
            auto looking = get_address_information(runtime, *client, friendly_address(*derived));
            auto info = co_await std::move(looking);
            WalletCandidate candidate;
            // The address above is built from the derived wallet, so this move has to come after
            // it.
            candidate.wallet = std::move(*derived);
            candidate.scheme = scheme;
            if (info) {
                candidate.balance = info->balance;
                candidate.state = info->active ? LookupState::Active : LookupState::Inactive;
            } else {
                candidate.failure = std::move(info).error();
            }
            candidates.push_back(std::move(candidate));
        }
    }
    co_return candidates;
}

std::optional<std::size_t> pick_funded_candidate(std::span<const WalletCandidate> candidates) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!in_use(candidates[i])) continue;
        // The comparison with >= lets the later of two equal balances win: 0 (active), 5, 5 picks
        // index 2. The index refers to the span as passed, so the caller must not reorder the list
        // in between.
        if (!best || candidates[i].balance >= candidates[*best].balance) best = i;
    }
    return best;
}

std::optional<FragmentError> blind_scan_failure(std::span<const WalletCandidate> candidates) {
    if (pick_funded_candidate(candidates)) return std::nullopt;
    for (const auto& candidate : candidates) {
        if (candidate.failure) return candidate.failure;
    }
    return std::nullopt;
}

WalletView make_wallet_view(const DerivedWallet& wallet, WalletScheme scheme, Amount balance,
                            LookupState state) {
    WalletView view;
    view.address = friendly_address(wallet);
    view.version = wallet.version;
    view.scheme = scheme;
    // The amount is in nanotons, so 1500000000 becomes 1.5. A failed lookup leaves the field
    // empty, which keeps "unknown" apart from a real zero.
    if (state != LookupState::Undetermined) view.balance = amount_to_double(balance) / 1e9;
    view.active = state == LookupState::Active;
    return view;
}

}  // namespace zl::ton

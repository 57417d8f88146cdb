// The four wallets of one 24-word phrase (schemes ton and multichain, versions W5 and
// v4R2), against the four PBKDF2 runs they are made of, and the address step alone.
// Goals: a phrase within 1.1x of its PBKDF2 runs (phrase_vs_pbkdf2 times both in turn and
// prints the verdict); the address step under 20 us.

#include <benchmark/benchmark.h>

#include "bench/paired.hpp"

#include <array>
#include <string_view>

#include "ton/address.hpp"
#include "ton/crypto.hpp"
#include "ton/phrase.hpp"
#include "ton/wallet.hpp"

namespace {

using zl::autopilot::WalletVersion;

constexpr std::string_view phrase =
    "tenant also middle grit raise axis small rail avocado dose popular plunge throw sleep "
    "wool right drift afford number music crucial prepare tennis kiss";

bool four_wallets() {
    for (const bool multichain : {false, true}) {
        for (const WalletVersion version : {WalletVersion::V5r1, WalletVersion::V4r2}) {
            auto wallet = zl::ton::wallet_from_mnemonic(phrase, version, multichain);
            if (!wallet) return false;
            benchmark::DoNotOptimize(zl::ton::friendly_address(wallet.value()));
        }
    }
    return true;
}

// The same PBKDF2 work with nothing around it: two TON seeds, two BIP-39 seeds.
struct Pbkdf2Runs {
    zl::ton::PhraseWords words = zl::ton::phrase_words(phrase);
    decltype(zl::ton::ton_entropy(words)) entropy = zl::ton::ton_entropy(words);
    zl::ton::SecretString joined = zl::ton::join_words(words);

    void run() const {
        std::array<std::uint8_t, 64> out{};
        for (int i = 0; i < 2; ++i) {
            zl::ton::pbkdf2_sha512(entropy.view(), zl::ton::as_bytes("TON default seed"), 100000,
                                   out);
            benchmark::DoNotOptimize(out);
            zl::ton::pbkdf2_sha512(zl::ton::as_bytes({joined.data(), joined.size()}),
                                   zl::ton::as_bytes("mnemonic"), 2048, out);
            benchmark::DoNotOptimize(out);
        }
    }
};

// Both in turn in every iteration: the goal's ratio.
void phrase_vs_pbkdf2(benchmark::State& state) {
    const Pbkdf2Runs runs;
    zl::bench::Paired paired;
    bool derived = true;
    for (auto _ : state) {
        paired.run([&] { runs.run(); }, [&] { derived = four_wallets() && derived; });
    }
    if (!derived) state.SkipWithError("derivation failed");
    paired.report(state, "four wallets of a phrase / their PBKDF2 runs", "pbkdf2", "phrase", 1.1);
}
BENCHMARK(phrase_vs_pbkdf2)->Unit(benchmark::kMillisecond);

void four_wallets_of_a_phrase(benchmark::State& state) {
    for (auto _ : state) {
        if (!four_wallets()) {
            state.SkipWithError("derivation failed");
            return;
        }
    }
}
BENCHMARK(four_wallets_of_a_phrase)->Unit(benchmark::kMillisecond);

void four_pbkdf2_runs_alone(benchmark::State& state) {
    const Pbkdf2Runs runs;
    for (auto _ : state) runs.run();
}
BENCHMARK(four_pbkdf2_runs_alone)->Unit(benchmark::kMillisecond);

// Data cell, state init, its hash and the text form for one public key; the code cells
// are read once, before the timing starts.
void address_step(benchmark::State& state) {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x5a);
    benchmark::DoNotOptimize(zl::ton::wallet_account_id(WalletVersion::V5r1, key));
    for (auto _ : state) {
        const auto id = zl::ton::wallet_account_id(WalletVersion::V5r1, key);
        benchmark::DoNotOptimize(zl::ton::friendly_address(0, id.value()));
    }
}
BENCHMARK(address_step)->Unit(benchmark::kMicrosecond);

}  // namespace

ZL_BENCH_MAIN()

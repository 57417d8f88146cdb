// A full listing of the seller's lots against the fake marketplace: 50 sections of 200
// lots. Pacing runs on a virtual clock that jumps over every wait, so the time measured is
// the listing's own work (requests, reading the pages, merging, the events and the cache
// file) outside the pacer. Goal: under 5 ms per section.
// The other two measure the page reads alone (the profile once, every section page once),
// the share of the listing that belongs to the marketplace client.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/signed_in_seller.hpp"
#include "desktop/lots/lots_list.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/profile.hpp"

namespace {

using namespace zl;
using namespace std::chrono_literals;

constexpr std::size_t section_count = 50;
constexpr std::size_t lots_per_section = 200;

struct Listing : bench::SignedInSeller {
    Listing()
        : SignedInSeller("lots-bench", [](fakes::FakeLotStore& store) {
              for (std::size_t i = 0; i < section_count; ++i) {
                  const std::uint64_t node = 5000 + i;
                  store.put_section(fakes::numbered_section(node, "Раздел " + std::to_string(node),
                                                            node * 1000, lots_per_section));
              }
          }) {}

    market::MarketClient client() {
        return *app.states().get<app::AuthState>()->slots().session->client;
    }

    template <class T>
    T run(core::Task<T> task) {
        return *app::testing::run_on_virtual_clock(runtime, clock, boxed(std::move(task)));
    }

    bool list_all() {
        auto listed = app::testing::run_on_virtual_clock(
            runtime, clock, boxed(app::list_lots(app, *lots, true)), {.step = 1s});
        return listed && listed->ok() &&
               listed->value().lots.size() == section_count * lots_per_section;
    }
};

void BM_ListEverySection(benchmark::State& state) {
    Listing listing;
    if (!listing.ok) {
        state.SkipWithError("the sign-in to the fake failed");
        return;
    }
    for (auto _ : state) {
        if (!listing.list_all()) {
            state.SkipWithError("the listing failed");
            return;
        }
    }
    state.counters["per_section"] = benchmark::Counter(
        static_cast<double>(section_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListEverySection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTheProfile(benchmark::State& state) {
    Listing listing;
    const auto client = listing.client();
    const std::uint64_t user = listing.market.account().user_id;
    for (auto _ : state) {
        market::invalidate_pages(client, "users/");
        auto rows = listing.run(market::load_profile_lots(client, user));
        if (!rows.ok() || rows.value().size() != section_count * lots_per_section) {
            state.SkipWithError("the profile was not read");
            return;
        }
    }
}
BENCHMARK(BM_ReadTheProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadEverySectionPage(benchmark::State& state) {
    Listing listing;
    const auto client = listing.client();
    for (auto _ : state) {
        market::invalidate_pages(client, "lots/");
        for (std::size_t i = 0; i < section_count; ++i) {
            auto offers = listing.run(market::load_section_offers(client, 5000 + i));
            if (!offers.ok() || offers.value().lots.size() != lots_per_section) {
                state.SkipWithError("a section was not read");
                return;
            }
        }
    }
    state.counters["per_section"] = benchmark::Counter(
        static_cast<double>(section_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadEverySectionPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

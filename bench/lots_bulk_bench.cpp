// A bulk price change of 200 lots against the fake marketplace on a virtual clock. Goals:
// the run's virtual time within 2 % of its pacing floor (two paced requests of 1.1 s per
// lot), reported as "over_floor"; and the wall time per lot, which is all work outside
// the pacer since the clock jumps over every wait.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/signed_in_seller.hpp"
#include "desktop/lots/lots_bulk.hpp"

namespace {

using namespace zl;
using namespace std::chrono_literals;

constexpr std::uint64_t node = 7000;
constexpr std::uint64_t first_id = 7000000;
constexpr std::size_t lot_count = 200;

struct Seller : bench::SignedInSeller {
    Seller()
        : SignedInSeller("bulk-bench", [](fakes::FakeLotStore& store) {
              store.put_section(fakes::numbered_section(node, "Раздел", first_id, lot_count));
          }) {}
};

void BM_BulkPriceOf200Lots(benchmark::State& state) {
    Seller seller;
    if (!seller.ok) {
        state.SkipWithError("the sign-in to the fake failed");
        return;
    }
    std::vector<market::BulkItem> items;
    for (std::size_t i = 0; i < lot_count; ++i) items.push_back({first_id + i, {}});
    double virtual_seconds = 0;
    for (auto _ : state) {
        market::BulkAction action;
        action.kind = market::BulkAction::Kind::Price;
        action.mode = market::BulkPriceMode::Delta;
        action.value = 1;
        const auto started = seller.clock.steady_now();
        auto done = app::testing::run_on_virtual_clock(
            seller.runtime, seller.clock,
            Seller::boxed(app::lots_bulk(seller.app, *seller.lots, items, action)), {.step = 10ms});
        if (!done || !done->ok() || (*done)->results.size() != lot_count) {
            state.SkipWithError("the bulk run failed");
            return;
        }
        virtual_seconds =
            std::chrono::duration<double>(seller.clock.steady_now() - started).count();
    }
    const double floor = 2 * 1.1 * lot_count;
    state.counters["over_floor"] = virtual_seconds / floor - 1;
    state.counters["per_lot"] = benchmark::Counter(
        static_cast<double>(lot_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BulkPriceOf200Lots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

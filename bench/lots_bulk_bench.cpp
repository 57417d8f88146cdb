// A bulk price change of 200 lots against the fake marketplace on a virtual clock. Goals:
// the run's virtual time within 2 % of its pacing floor (two paced requests of 1.1 s per
// lot), reported as "over_floor"; and the wall time per lot, which is all work outside
// the pacer since the clock jumps over every wait.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/app/app_context.hpp"
#include "desktop/app/startup.hpp"
#include "desktop/app/tests/virtual_run.hpp"
#include "desktop/lots/lots_bulk.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "zuvelo/catalog.hpp"

namespace {

using namespace zl;
using namespace std::chrono_literals;

constexpr std::uint64_t node = 7000;
constexpr std::uint64_t first_id = 7000000;
constexpr std::size_t lot_count = 200;

struct Seller {
    Seller()
        : folder(std::filesystem::temp_directory_path() /
                 ("zl-bulk-bench-" + std::to_string(::getpid()))),
          app(clock, core::Folders::under(folder)),
          runtime(clock) {
        std::filesystem::create_directories(app.folders().data);
        app.set_runtime(&runtime);
        app::manage_startup_states(app);
        store.put_section(fakes::numbered_section(node, "Раздел", first_id, lot_count));
        auto& slots = app.states().get<app::AuthState>()->slots();
        slots.site = std::make_shared<const market::MarketSite>(
            *market::make_market_site(market.base_url(), fakes::test_ca().ca_file()));
        slots.proxy = market::ProxySetting::direct();
        app::install_auth(app, secrets);
        lots = std::make_shared<app::LotsState>(app.folders().data, std::set<std::uint64_t>{},
                                                std::make_shared<market::CatalogCache>());
        app.states().manage(lots);
        const auto signed_in = app::testing::run_on_virtual_clock(
            runtime, clock, boxed(app::sign_in_with(app, {market.account().golden_key, "bench"})));
        ok = signed_in && signed_in->ok();
    }
    ~Seller() {
        runtime.shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    template <class T>
    static core::Task<std::optional<T>> boxed(core::Task<T> task) {
        co_return co_await std::move(task);
    }

    std::filesystem::path folder;
    core::VirtualClock clock;
    app::AppContext app;
    core::Runtime runtime;
    fakes::FakeMarket market;
    fakes::FakeLotStore store{market};
    std::shared_ptr<core::MemorySecretStore> secrets = std::make_shared<core::MemorySecretStore>();
    std::shared_ptr<app::LotsState> lots;
    bool ok = false;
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
        if (!done || !done->ok() || (*done)->at("results").size() != lot_count) {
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

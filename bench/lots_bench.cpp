// A full listing of the seller's lots against the fake marketplace: 50 sections of 200
// lots. Pacing runs on a virtual clock that jumps over every wait, so the time measured is
// the listing's own work (requests, reading the pages, merging, the events and the cache
// file) outside the pacer. Goal: under 5 ms per section.
// The other two measure the page reads alone (the profile once, every section page once),
// the share of the listing that belongs to the marketplace client.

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
#include "desktop/lots/lots_list.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/profile.hpp"

namespace {

using namespace zl;
using namespace std::chrono_literals;

constexpr std::size_t section_count = 50;
constexpr std::size_t lots_per_section = 200;

struct Listing {
    Listing()
        : folder(std::filesystem::temp_directory_path() /
                 ("zl-lots-bench-" + std::to_string(::getpid()))),
          app(clock, core::Folders::under(folder)),
          runtime(clock) {
        std::filesystem::create_directories(app.folders().data);
        app.set_runtime(&runtime);
        app::manage_startup_states(app);
        for (std::size_t i = 0; i < section_count; ++i) {
            const std::uint64_t node = 5000 + i;
            store.put_section(fakes::numbered_section(node, "Раздел " + std::to_string(node),
                                                      node * 1000, lots_per_section));
        }
        auto& slots = app.states().get<app::AuthState>()->slots();
        slots.site = std::make_shared<const market::MarketSite>(
            *market::make_market_site(market.base_url(), fakes::test_ca().ca_file()));
        slots.proxy = market::ProxySetting::direct();
        app::install_auth(app, secrets);
        catalog->set_folder(app.folders().data);
        lots = std::make_shared<app::LotsState>(app.folders().data, std::set<std::uint64_t>{},
                                                catalog);
        app.states().manage(lots);
        const auto signed_in = app::testing::run_on_virtual_clock(
            runtime, clock, boxed(app::sign_in_with(app, {market.account().golden_key, "bench"})));
        ok = signed_in && signed_in->ok();
    }
    ~Listing() {
        runtime.shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    template <class T>
    static core::Task<std::optional<T>> boxed(core::Task<T> task) {
        co_return co_await std::move(task);
    }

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

    std::filesystem::path folder;
    core::VirtualClock clock;
    app::AppContext app;
    core::Runtime runtime;
    fakes::FakeMarket market;
    fakes::FakeLotStore store{market};
    std::shared_ptr<core::MemorySecretStore> secrets = std::make_shared<core::MemorySecretStore>();
    std::shared_ptr<market::CatalogCache> catalog = std::make_shared<market::CatalogCache>();
    std::shared_ptr<app::LotsState> lots;
    bool ok = false;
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

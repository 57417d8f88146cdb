// Reading and grouping ten inventory pages of 1,000 assets each, as a skins valuation does
// after the network, against parsing the same pages' JSON alone. Goal: within 1.5 times
// the parse alone, measured in the same run (CPU time of the thread); the reading benchmark reports
// an error past it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "steam/valuation.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

namespace {

constexpr std::size_t page_count = 10;
constexpr std::size_t assets_per_page = 1000;

// Pages as Steam sends them: many assets share a few hundred item kinds.
const std::vector<std::string>& pages() {
    static const std::vector<std::string> bodies = [] {
        std::vector<std::string> out;
        std::uint64_t first = 30000000001ull;
        for (std::size_t p = 0; p < page_count; ++p) {
            std::vector<zl::fakes::FakeSkin> items;
            for (std::size_t i = 0; i < assets_per_page; ++i) {
                zl::fakes::FakeSkin skin;
                const std::size_t kind = (p * 7919 + i * 104729) % 400;
                skin.market_hash_name = "AK-47 | Скин №" + std::to_string(kind) + " (Field-Tested)";
                skin.name = skin.market_hash_name;
                skin.market_name = skin.market_hash_name;
                skin.icon =
                    "-9a81dlWLwJ2UUGcVs_"
                    "nsVtzdOEdtWwKGZZLQHTxDZ7I56KU0Zwwo4NUX4oFJZEHLbXH5ApeO4YmlhxYQknCRvCo04DEVlxkK"
                    "gpot7HxfDhjxszJemkV09-5lpKKqPrxN7LEmyVQ7MEpiLuSrYmnjQO3-UdsZGHyd4_Bd1RvNQ7T_"
                    "FDrw-_ng5Pu75iY1zI97bhLsvQz";
                skin.classid = std::to_string(310000000 + kind);
                skin.marketable = kind % 5 != 0;
                skin.tradable = kind % 3 != 0;
                items.push_back(std::move(skin));
            }
            out.push_back(zl::fakes::inventory_page_json(items, first, p + 1 < page_count).dump());
            first += assets_per_page;
        }
        return out;
    }();
    return bodies;
}

double parse_only_ms = 0;

// This thread's CPU time: the machine's other work does not count.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ParsePagesOnly(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        for (const auto& body : pages()) {
            auto value = nlohmann::json::parse(body);
            benchmark::DoNotOptimize(value);
        }
        seconds += cpu_seconds() - start;
    }
    parse_only_ms = seconds * 1000 / static_cast<double>(state.iterations() * page_count);
    state.counters["ms_per_page"] = parse_only_ms;
}
BENCHMARK(BM_ParsePagesOnly)->Unit(benchmark::kMillisecond);

void BM_ReadAndGroupPages(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        zl::steam::SkinTally tally;
        for (const auto& body : pages()) {
            auto next = zl::steam::read_inventory_page(body, tally);
            if (!next) state.SkipWithError("a page did not read");
        }
        const std::size_t items = tally.item_count();
        auto groups = std::move(tally).finish();
        auto entries = zl::steam::list_marketable_groups(groups);
        benchmark::DoNotOptimize(entries);
        seconds += cpu_seconds() - start;
        if (items != page_count * assets_per_page) state.SkipWithError("items lost");
    }
    const double ms = seconds * 1000 / static_cast<double>(state.iterations() * page_count);
    state.counters["ms_per_page"] = ms;
    if (parse_only_ms > 0) {
        state.counters["times_parse"] = ms / parse_only_ms;
        if (ms > 1.5 * parse_only_ms) {
            std::fprintf(stderr, "reading %.2f ms a page, the parse alone %.2f ms\n", ms,
                         parse_only_ms);
            state.SkipWithError("reading took over 1.5 times the parse");
        }
    }
}
BENCHMARK(BM_ReadAndGroupPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

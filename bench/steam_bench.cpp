// Reading and grouping ten inventory pages of 1,000 assets each, as a skins valuation does
// after the network, against parsing the same pages' JSON alone. Goal: within 1.5 times
// the parse alone, both timed in turn in every iteration (processor time of the thread);
// BM_ReadAndGroupVsParse prints the verdict and reports an error past it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/paired.hpp"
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

void parse_pages() {
    for (const auto& body : pages()) {
        auto value = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(value);
    }
}

bool read_and_group_pages() {
    zl::steam::SkinTally tally;
    bool read = true;
    for (const auto& body : pages()) {
        if (!zl::steam::read_inventory_page(body, tally)) read = false;
    }
    const std::size_t items = tally.item_count();
    auto groups = std::move(tally).finish();
    auto entries = zl::steam::list_marketable_groups(groups);
    benchmark::DoNotOptimize(entries);
    return read && items == page_count * assets_per_page;
}

constexpr double kGoal = 1.5;

// Both in turn in every iteration: the goal's ratio, past which the run reports an error.
void BM_ReadAndGroupVsParse(benchmark::State& state) {
    zl::bench::Paired paired;
    bool read = true;
    for (auto _ : state) {
        paired.run([] { parse_pages(); }, [&] { read = read_and_group_pages() && read; });
    }
    if (!read) state.SkipWithError("a page did not read or items were lost");
    paired.report(state, "inventory reading and grouping / JSON parse", "parse", "read", kGoal);
    state.counters["parse_ms"] = state.counters["parse_ms"] / page_count;
    state.counters["read_ms"] = state.counters["read_ms"] / page_count;
    if (paired.cpu_ratio().median > kGoal) {
        std::fprintf(stderr, "reading %.2f ms a page, the parse alone %.2f ms\n",
                     double(state.counters["read_ms"]), double(state.counters["parse_ms"]));
        state.SkipWithError("reading took over 1.5 times the parse");
    }
}
BENCHMARK(BM_ReadAndGroupVsParse)->Unit(benchmark::kMillisecond);

void BM_ParsePagesOnly(benchmark::State& state) {
    for (auto _ : state) parse_pages();
}
BENCHMARK(BM_ParsePagesOnly)->Unit(benchmark::kMillisecond);

void BM_ReadAndGroupPages(benchmark::State& state) {
    for (auto _ : state) {
        if (!read_and_group_pages()) {
            state.SkipWithError("a page did not read or items were lost");
            return;
        }
    }
}
BENCHMARK(BM_ReadAndGroupPages)->Unit(benchmark::kMillisecond);

}  // namespace

ZL_BENCH_MAIN()

// A full listing of the seller's lots against the fake marketplace: 50 sections of 200
// lots. Pacing runs on a virtual clock that jumps over every wait, so the time measured is
// the listing's own work (requests, reading the pages, merging, the events and the cache
// file) outside the pacer. Goal: 5 ms or less per section: per_section_ms, and goal_ratio
// its ratio to 5 ms.
// Each listing is followed, outside the timing, by the readers alone on the very pages it
// read (the profile and every section page) and by the parse they stand on
// (html::parse_only: the document's parse without its node index), in turn, so a busy
// spell of the shared machine weighs on all alike. Per section:
//   cpu_ms     processor time of the whole process (every thread, the fake's included)
//              during the listing: the listing works on up to three sections at once
//   reader_ms  the readers' share of that work; rest_ms = cpu_ms - reader_ms (requests,
//              the fake's answers, merging, the events, the cache file)
//   parse_ms   the floor under the readers (MyHTML), with parse_cpu_ratio = reader_ms /
//              parse_ms and floor_ratio = per_section_ms / parse_ms
//   gumbo_ms   stock gumbo's parse of the same pages, for reference; the readers' verdict
//              (goal: at most half the instructions they took on gumbo) reads cpu_ratio =
//              reader_ms / gumbo_ms over what the gumbo readers took of gumbo's parse in
//              instructions (kBefore; from callgrind: the profile reader 738.7 M, the 50
//              section readers 986.2 M; stock gumbo over the same pages, BM_StockGumboPages,
//              2,008.2 M)
// The other two measure the page reads through the client (request and reader).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "bench/paired.hpp"
#include "bench/signed_in_seller.hpp"
#include "bench/stock_gumbo.hpp"
#include "desktop/lots/lots_list.hpp"
#include "html/parse_only.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/pipeline.hpp"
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

    // The pages as the listing reads them: the profile, then every section's own offers.
    std::vector<std::string> pages() {
        const auto c = client();
        std::vector<std::string> out;
        auto profile =
            run(market::get_page(c, "users/" + std::to_string(market.account().user_id) + "/"));
        if (!profile.ok()) return {};
        out.push_back(std::move(profile).value());
        for (std::size_t i = 0; i < section_count; ++i) {
            auto page = run(market::get_page(c, "lots/" + std::to_string(5000 + i) + "/trade"));
            if (!page.ok()) return {};
            out.push_back(std::move(page).value());
        }
        return out;
    }

    bool list_all() {
        auto listed = app::testing::run_on_virtual_clock(
            runtime, clock, boxed(app::list_lots(app, *lots, true)), {.step = 1s});
        return listed && listed->ok() &&
               listed->value().lots.size() == section_count * lots_per_section;
    }
};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time, which unlike the wall clock does not grow while other programs hold the
// processor: of every thread of the process, or of the calling one.
double cpu_ms_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The readers alone over the listing's pages: what they take of one listing.
void read_pages(const std::vector<std::string>& pages) {
    std::size_t lots = market::parse_profile_lots(pages.front()).size();
    for (std::size_t i = 1; i < pages.size(); ++i) {
        lots += market::parse_section_offers(pages[i], 5000 + i - 1).lots.size();
    }
    benchmark::DoNotOptimize(lots);
}

// The parse the readers stand on, of the same pages.
void parse_pages(const std::vector<std::string>& pages) {
    for (const auto& page : pages) benchmark::DoNotOptimize(html::parse_only(page));
}

// Stock gumbo's parse of the same pages, for reference.
void gumbo_pages(const std::vector<std::string>& pages) {
    for (const auto& page : pages) benchmark::DoNotOptimize(bench::stock_gumbo_parse(page));
}

constexpr double goal_ms_per_section = 5.0;
constexpr double kBefore = (738.7 + 986.2) / 2008.2;

void BM_ListEverySection(benchmark::State& state) {
    Listing listing;
    if (!listing.ok) {
        state.SkipWithError("the sign-in to the fake failed");
        return;
    }
    const std::vector<std::string> pages = listing.pages();
    if (pages.size() != section_count + 1) {
        state.SkipWithError("the pages were not read");
        return;
    }
    std::vector<double> listing_ms;
    std::vector<double> cpu_ms;
    zl::bench::Paired readers;
    zl::bench::Paired over_gumbo;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu_start = cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID);
        if (!listing.list_all()) {
            state.SkipWithError("the listing failed");
            return;
        }
        cpu_ms.push_back(cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_start);
        listing_ms.push_back(ms_since(start));
        state.PauseTiming();
        readers.run([&] { parse_pages(pages); }, [&] { read_pages(pages); });
        over_gumbo.run([&] { gumbo_pages(pages); }, [&] { read_pages(pages); });
        state.ResumeTiming();
    }
    const double per_section = median(listing_ms) / static_cast<double>(section_count);
    readers.report(state, "profile and section readers / parse", "parse", "reader", 0, "parse_");
    over_gumbo.report(state, "profile and section readers / their instructions on gumbo", "gumbo",
                      "reader", 0.5, "", kBefore);
    state.counters["gumbo_ms"] = state.counters["gumbo_ms"] / static_cast<double>(section_count);
    const double reader_ms = state.counters["reader_ms"] / static_cast<double>(section_count);
    const double parse_ms = state.counters["parse_ms"] / static_cast<double>(section_count);
    state.counters["reader_ms"] = reader_ms;
    state.counters["parse_ms"] = parse_ms;
    state.counters["per_section_ms"] = per_section;
    state.counters["goal_ratio"] = per_section / goal_ms_per_section;
    state.counters["cpu_ms"] = median(cpu_ms) / static_cast<double>(section_count);
    state.counters["rest_ms"] = state.counters["cpu_ms"] - reader_ms;
    state.counters["floor_ratio"] = per_section / parse_ms;
    const zl::bench::Spread listed = zl::bench::spread_of(listing_ms);
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "ms per section of the listing, min %.2f median %.2f max %.2f over %zu listings",
                  listed.min / section_count, per_section, listed.max / section_count,
                  listing_ms.size());
    zl::bench::record_verdict("listing, ms per section", per_section, goal_ms_per_section, detail);
}
BENCHMARK(BM_ListEverySection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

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

// Stock gumbo over the listing's pages, for its instructions under callgrind.
void BM_StockGumboPages(benchmark::State& state) {
    Listing listing;
    const std::vector<std::string> pages = listing.pages();
    for (auto _ : state) gumbo_pages(pages);
}
BENCHMARK(BM_StockGumboPages)->Unit(benchmark::kMillisecond);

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

ZL_BENCH_MAIN()

// The view of the money history that every finance answer and every "finance-partial"
// event carries, built from a cache of 50,000 transactions. Goal: under 50 ms a build.

#include <benchmark/benchmark.h>

#include <string>

#include "zuvelo/finance_cache.hpp"

namespace {

using namespace zl;

market::Cache make_cache(std::size_t rows) {
    market::Cache cache = market::empty_finance_cache(1000001);
    std::uint64_t id = 1;
    for (std::size_t i = 0; i < rows; ++i, ++id) {
        const auto kind = market::transaction_kinds[i % 4];
        market::Transaction row;
        row.id = id;
        row.timestamp = 1'700'000'000 + static_cast<std::int64_t>((rows - i) * 37 % 100'000);
        row.date_text = "15 ноября 2023, 01:13:20";
        row.title = kind == market::TransactionKind::Order ? "Заказ #Q" + std::to_string(id)
                                                           : "Оплата заказа " + std::to_string(id);
        row.kind = kind;
        row.status = market::TransactionStatus::Completed;
        row.amount = 100.5 + static_cast<double>(i % 900);
        row.currency = "₽";
        if (kind == market::TransactionKind::Withdraw) {
            row.details = "4276 **** 1234";
            row.method = 21;
        }
        cache.kinds[kind].items.push_back(std::move(row));
        if (kind == market::TransactionKind::Order) {
            cache.orders["Q" + std::to_string(id)] = {market::OrderApiStatus::Closed,
                                                      market::OrderRole::Seller, 100.0};
        }
    }
    for (auto& [kind, entry] : cache.kinds) {
        entry.started = true;
        entry.exhausted = true;
        entry.rebuild_seen();
    }
    cache.balances.accounts = {{1234.56, "₽"}, {3, "$"}};
    cache.fetched_at = 1'700'000'000;
    return cache;
}

// The view and the "finance-partial" payload written from it.
void BM_FinanceViewPayload(benchmark::State& state) {
    const auto cache = make_cache(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto payload = market::finance_view_text(market::build_finance_view(cache, std::nullopt));
        benchmark::DoNotOptimize(payload);
    }
    state.counters["ms_per_build"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FinanceViewPayload)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The answer of finance_load and finance_cached, built from the view's record as the
// command table builds it.
void BM_FinanceViewRecordAnswer(benchmark::State& state) {
    const auto cache = make_cache(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto value = core::record_to_ordered(market::build_finance_view(cache, 12));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FinanceViewRecordAnswer)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The cache file's text, written once per load.
void BM_FinanceCacheFile(benchmark::State& state) {
    const auto cache = make_cache(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto text = market::write_finance_cache(cache);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FinanceCacheFile)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

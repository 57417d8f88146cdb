// accounts_plan on a 5,000-account paste against 1,000 of the seller's lots, with 10,000
// known accounts in the history: the whole command, parse, plan and answer. Goal: under
// 100 ms a call.
// A wide paste, 5,000 rows of 600 cells under a 300-column header, every row with surplus
// cells that fit nowhere: the parse alone. Goal: under 0.5 s and 64 MB at the peak.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "accounts/plan.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"

namespace {

using namespace zl;

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string wide_paste() {
    std::string text = "Логин;Пароль;Почта";
    for (int i = 3; i < 300; ++i) text += ";Поле" + std::to_string(i);
    text += '\n';
    for (int row = 0; row < 5000; ++row) {
        const std::string n = std::to_string(row);
        text += "player" + n + ";pw" + n;
        // No cell holds "@": the e-mail column takes no merge, so every position is tried.
        for (int cell = 2; cell < 600; ++cell) text += ";v" + std::to_string(cell);
        text += '\n';
    }
    return text;
}

// Registered first, so that the process's peak is this case's own.
void BM_ParseWideTable(benchmark::State& state) {
    const std::string text = wide_paste();
    const long before = peak_rss_kib();
    std::size_t rows = 0;
    for (auto _ : state) {
        const accounts::ParsedTable table = accounts::parse_account_table(text, {});
        rows = table.rows.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
    state.counters["growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_ParseWideTable)->Unit(benchmark::kMillisecond)->Iterations(3);

app::PlanRequest make_request() {
    app::PlanRequest request;
    request.text = "Логин;Пароль;Почта;Уровень;Цена;Сервер\n";
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        request.text += "player" + n + ";Secret-" + n + ";player" + n + "@mail.ru;" +
                        std::to_string(i % 300) + ";" + std::to_string(100 + i % 7) + ",50 ₽;" +
                        (i % 2 ? "Европа" : "Азия") + "\n";
    }
    request.tmpl.titleRu = "Аккаунт Steam [уровень {уровень}] [{сервер}]";
    request.tmpl.titleEn = "Steam account [level {уровень}]";
    request.tmpl.delivery = "Логин: {логин}\nПароль: {пароль} [почта {почта}]";
    request.tmpl.priceColumn = "Цена";
    request.tmpl.fields = {
        {"fields[server]", "Сервер", "", "Сервер", {{"1", "Европа"}, {"2", "Азия"}}},
        {"fields[type]", "Тип", "account", std::nullopt, {}}};
    for (int i = 0; i < 1000; ++i) {
        request.existing.push_back({static_cast<std::uint64_t>(900000 + i),
                                    "Аккаунт Steam уровень " + std::to_string(i) + " Европа"});
    }
    return request;
}

void BM_AccountsPlan(benchmark::State& state) {
    app::AccountsState accounts;
    for (int i = 0; i < 10000; ++i) {
        accounts.history.known[accounts::account_fingerprint("old" + std::to_string(i))] = i;
    }
    const app::PlanRequest request = make_request();
    std::size_t ready = 0;
    for (auto _ : state) {
        app::JsonValue answer = app::accounts_plan(accounts, request);
        ready = answer["plan"]["ready"].get<std::size_t>();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["ready"] = static_cast<double>(ready);
}
BENCHMARK(BM_AccountsPlan)->Unit(benchmark::kMillisecond);

// The parts: the table alone, then the plan from a parsed table.
void BM_ParseTable(benchmark::State& state) {
    const app::PlanRequest request = make_request();
    for (auto _ : state) {
        benchmark::DoNotOptimize(accounts::parse_account_table(request.text, request.format));
    }
}
BENCHMARK(BM_ParseTable)->Unit(benchmark::kMillisecond);

void BM_BuildPlan(benchmark::State& state) {
    const app::PlanRequest request = make_request();
    const accounts::ParsedTable table = accounts::parse_account_table(request.text, request.format);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            accounts::build_import_plan(table, request.tmpl, request.existing, {}, false));
    }
}
BENCHMARK(BM_BuildPlan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

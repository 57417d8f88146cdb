// accounts_plan on a 5,000-account paste against 1,000 of the seller's lots, with 10,000
// known accounts in the history: the whole command, parse, plan and answer. Goal: under
// 100 ms a call.

#include <benchmark/benchmark.h>

#include <string>

#include "accounts/plan.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/app/app_context.hpp"

namespace {

using namespace zl;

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

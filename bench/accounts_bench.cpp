// accounts_plan on a 5,000-account paste against 1,000 of the seller's lots, with 10,000
// known accounts in the history: the whole command, parse, plan and answer. Goal: under
// 100 ms a call.
// A wide paste, 5,000 rows of 600 cells under a 300-column header, every row with surplus
// cells that fit nowhere: the parse alone. Goal: under 0.5 s and 64 MB at the peak.
// The surplus check's worst case, a 19 MB paste under a 300-column header with 149 SteamID
// (or 149 e-mail) columns, rows of 600 cells where every position the surplus is tried at
// fails only at the last checked column. Goals: the parse at most 0.3 s, accounts_plan at
// most 0.6 s and 150 MB added to the resident set at its peak. The verdicts go by the median
// processor time of the calling thread; on a busy machine compare instruction counts
// (valgrind --tool=callgrind --benchmark_filter=Worst) rather than one run's times.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "paired.hpp"

#include "accounts/plan.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/bridge/command_table.hpp"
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

// Checked columns 2 to 150, extra columns 151 to 299. Merged at an extra column, the checked
// cells are cells 2 to 150; merged at the password, cells 302 to 450: the last of each fails.
std::string worst_paste(bool email) {
    const std::string checked = email ? "почта" : "steamid";
    std::string text = "Логин;Пароль";
    for (int i = 0; i < 149; ++i) text += ";" + checked;
    for (int i = 151; i < 300; ++i) text += ";Поле" + std::to_string(i);
    text += '\n';
    for (int row = 0; row < 5000; ++row) {
        const std::string n = std::to_string(row);
        text += "player" + n + ";pw" + n;
        for (int cell = 2; cell < 600; ++cell) {
            const bool checked_cell = (cell >= 2 && cell <= 150) || (cell >= 302 && cell <= 450);
            const bool last = cell == 150 || cell == 450;
            text += ';';
            if (!checked_cell) {
                text += "v" + std::to_string(cell);
            } else if (last) {
                text += email ? "nomail" : "id" + std::to_string(cell);
            } else {
                text += email ? std::to_string(cell) + "@m.ru" : std::to_string(1000000 + cell);
            }
        }
        text += '\n';
    }
    return text;
}

constexpr double kParseGoalS = 0.3;
constexpr double kPlanGoalS = 0.6;
constexpr double kPlanPeakGoalMB = 150.0;

// The median processor time of the thread over the iterations, in seconds.
template <class Body>
double median_cpu_s(benchmark::State& state, Body&& body) {
    std::vector<double> ms;
    for (auto _ : state) {
        const double t0 = bench::thread_ms();
        body();
        ms.push_back(bench::thread_ms() - t0);
    }
    return bench::spread_of(ms).median / 1000.0;
}

void BM_ParseWorstSurplus(benchmark::State& state) {
    const bool email = state.range(0) != 0;
    const std::string text = worst_paste(email);
    std::size_t stuck = 0;
    const double seconds = median_cpu_s(state, [&] {
        const accounts::ParsedTable table = accounts::parse_account_table(text, {});
        stuck = 0;
        for (const auto& row : table.rows) stuck += row.problem.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(table);
    });
    if (stuck != 5000) state.SkipWithError("a row found a place for its surplus");
    state.counters["paste_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["cpu_s"] = seconds;
    bench::record_verdict(
        email ? "parse, 149 e-mail columns (s)" : "parse, 149 SteamID columns (s)", seconds,
        kParseGoalS, "median processor time over " + std::to_string(state.iterations()) + " runs");
}
BENCHMARK(BM_ParseWorstSurplus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The answer as the command table sends it: the record, then the value written from it.
app::JsonValue plan_answer(app::AccountsState& accounts, const app::PlanRequest& request) {
    return std::move(app::answer_value(
                         core::Result<app::PlanAnswer>(app::accounts_plan(accounts, request))))
        .value();
}

app::PlanRequest worst_request() {
    app::PlanRequest request;
    request.text = worst_paste(false);
    request.tmpl.titleRu = "Аккаунт Steam [{поле151}]";
    request.tmpl.titleEn = "Steam account";
    request.tmpl.delivery = "Логин: {логин}\nПароль: {пароль}";
    request.tmpl.price = 100.0;
    return request;
}

void BM_AccountsPlanWorstSurplus(benchmark::State& state) {
    app::AccountsState accounts;
    const app::PlanRequest request = worst_request();
    const double seconds = median_cpu_s(state, [&] {
        app::JsonValue answer = plan_answer(accounts, request);
        benchmark::DoNotOptimize(answer);
    });
    state.counters["cpu_s"] = seconds;
    bench::record_verdict(
        "accounts_plan, 149 SteamID columns (s)", seconds, kPlanGoalS,
        "median processor time over " + std::to_string(state.iterations()) + " runs");
}
BENCHMARK(BM_AccountsPlanWorstSurplus)->Unit(benchmark::kMillisecond)->Iterations(3);

// What one call adds to the resident set at its peak, measured in a fresh process that holds
// the request (as the program holds it, read from its JSON) and nothing the other cases left.
constexpr const char* kPeakChild = "--accounts-plan-peak-child";

long status_kib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            value = std::strtol(line + std::strlen(field), nullptr, 10);
        }
    }
    std::fclose(status);
    return value;
}

// Prints the resident set before the call and its peak during it, in KiB.
int run_peak_child() {
    app::AccountsState accounts;
    app::PlanRequest request = worst_request();
    request.text.shrink_to_fit();
    // Writing 5 resets the peak to the resident set of the moment.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    const long before = status_kib("VmRSS:");
    app::JsonValue answer = plan_answer(accounts, request);
    const long peak = status_kib("VmHWM:");
    benchmark::DoNotOptimize(answer);
    std::printf("%ld %ld\n", before, peak);
    return before > 0 && peak > 0 && answer.is_object() ? 0 : 1;
}

void BM_AccountsPlanWorstSurplusPeak(benchmark::State& state) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        state.SkipWithError("no path to this program");
        return;
    }
    long before = 0;
    long peak = 0;
    for (auto _ : state) {
        std::FILE* child = ::popen((std::string("'") + self + "' " + kPeakChild).c_str(), "r");
        const bool read = child && std::fscanf(child, "%ld %ld", &before, &peak) == 2;
        if (!child || ::pclose(child) != 0 || !read) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    const double added_mb = static_cast<double>(peak - before) * 1024.0 / 1e6;
    state.counters["added_MB"] = added_mb;
    state.counters["process_peak_MB"] = static_cast<double>(peak) * 1024.0 / 1e6;
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "resident set %.1f MB before the call, %.1f MB at its peak during it",
                  static_cast<double>(before) * 1024.0 / 1e6,
                  static_cast<double>(peak) * 1024.0 / 1e6);
    bench::record_verdict("accounts_plan, 149 SteamID columns, peak added by the call (MB)",
                          added_mb, kPlanPeakGoalMB, detail);
}
BENCHMARK(BM_AccountsPlanWorstSurplusPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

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
        app::JsonValue answer = plan_answer(accounts, request);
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

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kPeakChild) == 0) return run_peak_child();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::print_verdicts();
    return 0;
}

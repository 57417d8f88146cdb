// Strict reading of a ~5 MB JSON document against nlohmann::json::parse of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/float_format.hpp"
#include "core/json_value.hpp"

namespace {

// A deterministic marketplace-like document: an array of offers with Cyrillic titles,
// escapes, integers, floats, flags, nulls and a nested object each.
const std::string& document() {
    static const std::string text = [] {
        std::string out = "[";
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        const auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 33;
        };
        for (int i = 0; out.size() < 5 * 1024 * 1024; ++i) {
            if (i > 0) out += ',';
            out += R"({"id":)" + std::to_string(next());
            out += R"(,"title":"Аккаунт Steam №)" + std::to_string(i) +
                   R"( — полный доступ, \"гарантия\" 7 дней\nбыстро",)";
            out +=
                R"("price":)" + zl::core::format_f64(static_cast<double>(next() % 1000000) / 100.0);
            out +=
                R"(,"ratio":)" + zl::core::format_f64(-static_cast<double>(next() % 1000) * 1e-7);
            out += R"(,"active":)" + std::string(next() % 2 ? "true" : "false");
            out += R"(,"note":null,"tags":["games","steam","key)" + std::to_string(next() % 50) +
                   R"("])";
            out += R"(,"seller":{"name":"seller_)" + std::to_string(next() % 10000) +
                   R"(","rating":4.)" + std::to_string(next() % 100) + R"(,"reviews":)" +
                   std::to_string(next() % 100000) + R"(,"online":true}})";
        }
        out += "]";
        return out;
    }();
    return text;
}

void BM_ParseJsonStrict(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = zl::core::parse_json_strict(text);
        if (!value) state.SkipWithError(value.error().message().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseJsonStrict)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// A command body of 100,000 keys, as the bridge reads every call (objects in document
// order). Goal: under 100 ms; the run reports an error when the mean is above it.
const std::string& wide_object() {
    static const std::string text = [] {
        std::string out = "{";
        for (int i = 0; i < 100000; ++i) {
            if (i > 0) out += ',';
            out += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
        }
        out += "}";
        return out;
    }();
    return text;
}

void BM_ParseWideCommandBody(benchmark::State& state) {
    const std::string& text = wide_object();
    // The first parse of a process also pays for fresh memory pages; the goal is the
    // bridge's steady state.
    benchmark::DoNotOptimize(zl::core::parse_json_strict_ordered(text));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto value = zl::core::parse_json_strict_ordered(text);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!value || value->size() != 100000) state.SkipWithError("the body did not read");
        benchmark::DoNotOptimize(value);
    }
    const double mean_ms = state.iterations() ? seconds * 1000 / state.iterations() : 0;
    state.counters["mean_ms"] = mean_ms;
    if (mean_ms >= 100) state.SkipWithError("a 100,000-key body took 100 ms or more");
}
BENCHMARK(BM_ParseWideCommandBody)->Unit(benchmark::kMillisecond);

// 20,000 keys that an unseeded std::hash puts into the first 512 of the 65,536 slots of the
// duplicate-key table: with a fixed hash they form one long probe run and reading the
// object turns quadratic. Beside them the same number of ordinary keys; the crafted object
// must read in about the same time (goal: under three times the ordinary one's).
constexpr std::size_t crafted_key_count = 20000;

std::string object_of_keys(const std::vector<std::string>& keys) {
    std::string out = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        out += "\"" + keys[i] + "\":" + std::to_string(i);
    }
    out += "}";
    return out;
}

const std::string& crafted_keys_object() {
    static const std::string text = [] {
        std::vector<std::string> keys;
        const std::hash<std::string_view> fixed_hash;
        for (std::uint64_t n = 0; keys.size() < crafted_key_count; ++n) {
            std::string key = "k" + std::to_string(n);
            if ((fixed_hash(key) & 65535) < 512) keys.push_back(std::move(key));
        }
        return object_of_keys(keys);
    }();
    return text;
}

const std::string& ordinary_keys_object() {
    static const std::string text = [] {
        std::vector<std::string> keys;
        for (std::size_t n = 0; n < crafted_key_count; ++n) keys.push_back("k" + std::to_string(n));
        return object_of_keys(keys);
    }();
    return text;
}

double mean_parse_ms(const std::string& text, benchmark::State* state) {
    benchmark::DoNotOptimize(zl::core::parse_json_strict_ordered(text));
    constexpr int rounds = 5;
    double seconds = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto value = zl::core::parse_json_strict_ordered(text);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (state && (!value || value->size() != crafted_key_count)) {
            state->SkipWithError("the body did not read");
        }
        benchmark::DoNotOptimize(value);
    }
    return seconds * 1000 / rounds;
}

void BM_ParseCraftedKeys(benchmark::State& state) {
    const std::string& crafted = crafted_keys_object();
    const std::string& ordinary = ordinary_keys_object();
    double crafted_ms = 0;
    double ordinary_ms = 0;
    for (auto _ : state) {
        crafted_ms = mean_parse_ms(crafted, &state);
        ordinary_ms = mean_parse_ms(ordinary, &state);
    }
    state.counters["crafted_ms"] = crafted_ms;
    state.counters["ordinary_ms"] = ordinary_ms;
    state.counters["body_kb"] = static_cast<double>(crafted.size()) / 1024;
    if (crafted_ms > 3 * ordinary_ms + 1) {
        state.SkipWithError("crafted keys read far slower than ordinary ones");
    }
}
BENCHMARK(BM_ParseCraftedKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

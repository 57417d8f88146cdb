#pragma once

// Our code against its floor, timed in turn within every iteration: a busy spell of the
// shared machine weighs on both sides alike, and each iteration gives one ratio. The
// medians (and the spread) of those ratios are reported, by the wall clock and by the
// calling thread's processor time, which does not grow while other programs hold the
// processor. Each comparison's verdict against its goal is printed once, after every
// benchmark has run (ZL_BENCH_MAIN).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zl::bench {

inline double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The verdicts of the comparisons run, by name; a benchmark run again (google benchmark
// runs each a few times while it sizes the iterations) leaves its last.
inline std::map<std::string, std::string>& verdicts() {
    static std::map<std::string, std::string> all;
    return all;
}

inline void record_verdict(const std::string& name, double value, double goal,
                           const std::string& detail) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %.3f against a goal of at most %.2f: %s (%s)",
                  name.c_str(), value, goal, value <= goal ? "within the goal" : "OVER THE GOAL",
                  detail.c_str());
    verdicts()[name] = line;
}

inline void print_verdicts() {
    for (const auto& [name, line] : verdicts()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Paired {
  public:
    // One iteration: the floor and ours, the first of them taking turns (whichever runs
    // first finds the data colder).
    template <class Floor, class Ours>
    void run(Floor&& floor, Ours&& ours) {
        std::pair<double, double> f;
        std::pair<double, double> o;
        if (floor_first_) {
            f = timed(floor);
            o = timed(ours);
        } else {
            o = timed(ours);
            f = timed(floor);
        }
        floor_first_ = !floor_first_;
        add(f, o);
    }

    // The same for sides timed elsewhere: wall and processor ms of each.
    void add(std::pair<double, double> floor, std::pair<double, double> ours) {
        floor_ms_.push_back(floor.second);
        ours_ms_.push_back(ours.second);
        ratios_.push_back(ours.first / floor.first);
        cpu_ratios_.push_back(ours.second / floor.second);
    }

    Spread cpu_ratio() const { return spread_of(cpu_ratios_); }
    Spread ratio() const { return spread_of(ratios_); }

    // Counters `floor`_ms and `ours`_ms (median processor times), ratio and cpu_ratio
    // (medians, the latter with its min and max; each name after `prefix`), and the verdict
    // on the processor-time ratio, over `scale` when the goal is set against another figure.
    void report(benchmark::State& state, const std::string& name, const char* floor,
                const char* ours, double goal, const std::string& prefix = "",
                double scale = 1.0) const {
        const Spread wall = ratio();
        const Spread cpu = cpu_ratio();
        state.counters[std::string(floor) + "_ms"] = spread_of(floor_ms_).median;
        state.counters[std::string(ours) + "_ms"] = spread_of(ours_ms_).median;
        state.counters[prefix + "ratio"] = wall.median;
        state.counters[prefix + "cpu_ratio_min"] = cpu.min;
        state.counters[prefix + "cpu_ratio"] = cpu.median;
        state.counters[prefix + "cpu_ratio_max"] = cpu.max;
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "processor-time ratio min %.3f median %.3f max %.3f, wall-clock ratio min "
                      "%.3f median %.3f max %.3f, over %zu alternated runs",
                      cpu.min, cpu.median, cpu.max, wall.min, wall.median, wall.max,
                      cpu_ratios_.size());
        // A goal of 0: the ratio is only shown.
        if (goal > 0) record_verdict(name, cpu.median / scale, goal, detail);
    }

  private:
    template <class Side>
    static std::pair<double, double> timed(Side& side) {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        const double c0 = thread_ms();
        side();
        return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                thread_ms() - c0};
    }

    std::vector<double> floor_ms_;  // processor time
    std::vector<double> ours_ms_;
    std::vector<double> ratios_;
    std::vector<double> cpu_ratios_;
    bool floor_first_ = true;
};

}  // namespace zl::bench

#define ZL_BENCH_MAIN()                                                   \
    int main(int argc, char** argv) {                                     \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        zl::bench::print_verdicts();                                      \
        return 0;                                                         \
    }

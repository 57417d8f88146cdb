// Overhead the marketplace pipeline adds around the network: a page read served from the
// client's cache, and the counting and classification of one answer; and the price
// analysis of a large section.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>

#include "autopilot/market.hpp"
#include "autopilot/section_stats.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "zuvelo/classify.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/pipeline.hpp"

namespace {

using namespace zl;
using namespace std::chrono_literals;

struct Setup {
    core::RealClock clock;
    core::Runtime runtime{clock, core::Runtime::Options{1, 1}};
    std::shared_ptr<const market::MarketSite> site = std::make_shared<const market::MarketSite>(
        *market::make_market_site("https://zuvelo.com/"));
    market::MarketClient client =
        std::move(market::new_session_client(
                      market::ClientSetup{runtime, site, market::ProxySetting::direct()},
                      "0123456789abcdefghijklmnopqrstuv", market::browser_user_agent())
                      .value());
};

// A page of about 150 KB with the site's header.
std::string make_page() {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><header>"
        "<a class=\"menu-item-balance\" href=\"/account/balance\">Баланс "
        "<span class=\"badge badge-balance\">1 234,56 ₽</span></a></header><main>";
    while (page.size() < 150000) {
        page +=
            "<a class=\"tc-item\" href=\"/lots/offer?id=123456\"><div class=\"tc-desc-text\">"
            "Аккаунт, 60 уровень, почта в комплекте</div><div class=\"tc-price\">"
            "<div>1 500 <span class=\"unit\">₽</span></div></div></a>\n";
    }
    return page + "</main></body></html>";
}

core::HttpResponse make_answer(std::uint16_t status, std::string body) {
    core::HttpResponse answer;
    answer.status = status;
    answer.url = "https://zuvelo.com/lots/5/trade";
    answer.headers = {{"Server", "nginx", false},
                      {"Date", "Wed, 01 Jan 2025 00:00:00 GMT", false},
                      {"Content-Type", "text/html; charset=utf-8", false},
                      {"Transfer-Encoding", "chunked", false},
                      {"Connection", "keep-alive", false},
                      {"Set-Cookie", "PHPSESSID=abc; path=/; secure; HttpOnly", false},
                      {"Cache-Control", "no-store, no-cache, must-revalidate", false},
                      {"Strict-Transport-Security", "max-age=31536000", false},
                      {"X-Frame-Options", "SAMEORIGIN", false},
                      {"Content-Encoding", "br", false}};
    if (status == 302) answer.headers.push_back({"Location", "/account/login", false});
    answer.body = std::move(body);
    return answer;
}

// get_page_cached on a fresh entry: the whole coroutine path, no request. The loop runs
// inside one task, so the figure is the read itself, not a hop between threads.
void BM_CachedPageRead(benchmark::State& state) {
    Setup setup;
    setup.client.pages().store_page("lots/5/trade", 1h, setup.clock.steady_now(),
                                    std::make_shared<const std::string>(make_page()));
    auto loop = [&]() -> core::Task<void> {
        for (auto _ : state) {
            auto reading = market::get_page_cached(setup.client, "lots/5/trade", 60s);
            auto page = co_await std::move(reading);
            benchmark::DoNotOptimize(page);
        }
    };
    core::block_on(setup.runtime, loop);
}
BENCHMARK(BM_CachedPageRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// check_market_response: label, count, classification, success stamp.
void BM_ClassifiedAnswer(benchmark::State& state) {
    Setup setup;
    const auto status = static_cast<std::uint16_t>(state.range(0));
    auto answer = make_answer(status, make_page());
    for (auto _ : state) {
        auto checked = market::check_market_response(setup.client, std::move(answer));
        // A refused answer is gone with its error; the next one is rebuilt (headers only).
        if (checked) {
            answer = std::move(checked).value();
        } else {
            answer = make_answer(status, {});
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ClassifiedAnswer)->Arg(200)->Arg(302)->Arg(429)->Unit(benchmark::kMicrosecond);

// What get_page does with the body after the answer: charset decoding and the header
// balance scan of a 150 KB page.
void BM_PageTextAndBalance(benchmark::State& state) {
    Setup setup;
    const auto answer = make_answer(200, make_page());
    for (auto _ : state) {
        std::string text = answer.text();
        market::update_header_balance(setup.client.header_balance(), text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PageTextAndBalance)->Unit(benchmark::kMicrosecond);

// analyze_market over a 2,000-offer section with a five-word title (goal: under 5 ms).
void BM_AnalyzeMarket(benchmark::State& state) {
    const std::array<std::string_view, 8> words{"золото", "аккаунт",  "уровень", "почта",
                                                "быстро", "гордунни", "альянс",  "рыцарь"};
    std::vector<market::ShowcaseOffer> offers(2000);
    for (std::size_t i = 0; i < offers.size(); ++i) {
        auto& offer = offers[i];
        offer.id = i + 1;
        offer.sellerId = 10 + i % 700;
        offer.sellerName = "seller" + std::to_string(i % 700);
        offer.description = std::string(words[i % 8]) + ", " + std::string(words[(i / 8) % 8]) +
                            " " + std::to_string(i % 90) + " шт, " +
                            std::string(words[(i / 64) % 8]);
        offer.price = 50.0 + double((i * 7919) % 1000);
        offer.currency = i % 50 == 0 ? "$" : "₽";
        offer.reviews = static_cast<std::uint32_t>(i % 120);
        offer.rated = i % 3 != 0;
        offer.stars = static_cast<std::uint8_t>(i % 6);
        offer.online = i % 2 == 0;
    }
    const autopilot::MarketInput input{
        .currency = "₽", .title = "Золото аккаунт уровень почта быстро", .sellerId = 11};
    for (auto _ : state) {
        auto analysis = autopilot::analyze_market(offers, input);
        benchmark::DoNotOptimize(analysis);
    }
}
BENCHMARK(BM_AnalyzeMarket)->Unit(benchmark::kMicrosecond);

// rent_market's grouping and points over a 2,000-offer rental section for 200 games and 16
// periods (goal: under 50 ms; the work grows with offers × games, not points × offers).
void BM_RentMarketPoints(benchmark::State& state) {
    const std::array<std::string_view, 6> periods{"на 1 день", "на 3 дня",  "на сутки",
                                                  "12 часов",  "на неделю", "на 2 недели"};
    std::vector<autopilot::RentGame> games;
    for (std::uint64_t i = 0; i < 200; ++i) {
        games.push_back({i + 1, "Игра " + std::to_string(i) + " Online"});
    }
    std::vector<market::ShowcaseOffer> offers(2000);
    for (std::size_t i = 0; i < offers.size(); ++i) {
        auto& offer = offers[i];
        offer.id = i + 1;
        offer.sellerId = 10 + i % 700;
        offer.sellerName = "seller" + std::to_string(i % 700);
        offer.description = "Аренда аккаунта Игра " + std::to_string((i * 37) % 250) + " Online " +
                            std::string(periods[i % periods.size()]) +
                            ", быстрая выдача, почта в комплекте";
        offer.price = 50.0 + double((i * 7919) % 1000);
        offer.currency = i % 50 == 0 ? "$" : "₽";
        offer.reviews = static_cast<std::uint32_t>(i % 120);
        offer.attributes = {{"online", "1"}, {"offer", std::to_string(i + 1)}};
    }
    const std::vector<std::uint32_t> hours{1,  2,   3,   6,   12,  24,  48,  72,
                                           96, 120, 144, 168, 336, 504, 720, 8760};
    for (auto _ : state) {
        auto points = autopilot::build_rent_points(
            offers, {.userId = 11, .currency = "₽", .games = games, .hours = hours});
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_RentMarketPoints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

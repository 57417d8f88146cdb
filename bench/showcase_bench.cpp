// Reading a 2,000-offer section page into showcase records with the real reader.
#include <benchmark/benchmark.h>

#include <string>

#include "zuvelo/showcase.hpp"

namespace {

constexpr int kOffers = 2000;

std::string make_page() {
    std::string page =
        "<!DOCTYPE html><html><head><title>Раздел</title></head><body><header><nav>menu</nav>"
        "</header><div class=\"showcase-filters\"><form><div class=\"form-group\"><label "
        "class=\"control-label\">Сервер</label><select name=\"server\"><option value=\"\">Любой"
        "</option><option value=\"1\">EU</option></select></div></form></div>"
        "<div class=\"lot-fields\" data-fields='[{\"id\":\"3\",\"conditions\":[{\"id\":\"1\","
        "\"list\":[\"Да\"]}]}]'></div><div class=\"showcase\" data-game=\"101\"><div "
        "class=\"tc showcase-table\">";
    for (int i = 0; i < kOffers; ++i) {
        const auto n = std::to_string(i + 1);
        page += "<a class=\"tc-item\" href=\"/lots/offer?id=" + n + "\" data-offer=\"" + n +
                "\" data-online=\"1\" data-server=\"1\" data-f-3=\" Да \"><div "
                "class=\"tc-server\">Европа</div><div class=\"tc-desc\"><div "
                "class=\"tc-desc-text\">Аккаунт номер " +
                n +
                ", без гарантии</div></div><div class=\"tc-user\"><div class=\"media "
                "media-user\"><div class=\"media-user-name\"><span data-href=\"/users/" +
                n + "/\">Продавец " + n +
                "</span></div><div class=\"media-user-reviews\"><div class=\"rating-stars\"><i "
                "class=\"fas\"></i><i class=\"fas\"></i><i class=\"fas\"></i></div><span "
                "class=\"rating-mini-count\">1 234</span></div><div class=\"media-user-info\">На "
                "сайте 3 года</div></div></div><div class=\"tc-amount\">1 000</div><div "
                "class=\"tc-price\" data-s=\"" +
                n + ".5\"><div>" + n + ".5 <span class=\"unit\">₽</span></div></div></a>";
    }
    page += "</div></div></body></html>";
    return page;
}

void BM_ReadShowcasePage(benchmark::State& state) {
    static const std::string page = make_page();
    std::size_t offers = 0;
    for (auto _ : state) {
        auto section = zl::market::parse_section_page(page);
        offers = section ? section.value().offers.size() : 0;
        benchmark::DoNotOptimize(offers);
    }
    if (offers != kOffers) state.SkipWithError("not every offer was read");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

}  // namespace

BENCHMARK(BM_ReadShowcasePage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

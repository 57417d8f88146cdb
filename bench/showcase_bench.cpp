// The section readers against the parse they stand on (html::parse_only: MyHTML without the
// node index) of the same bytes: a 2,000-offer showcase page and a 2,000-offer own-offers
// page, each shaped like the marketplace's (every element the readers select, plus the
// layout around them). Stock gumbo's parse of the page is timed beside, for reference.
//
// The *VsParse runs time the parse, stock gumbo and the reader in turn in each iteration and
// report median ratios, so a busy machine slows all alike (more samples:
// --benchmark_min_time=5); cpu_ratio counts the thread's processor time only. Goal: each
// reader at most half the instructions it took on gumbo. Instruction counts, which a busy
// machine does not move, come from one iteration under callgrind:
//   valgrind --tool=callgrind build/bench/showcase_bench --benchmark_min_time=0
//     --benchmark_filter=ReadShowcasePage
// (the inclusive cost of parse_section_page; on gumbo it was 811.2 M for the showcase page
// and 354.4 M of parse_section_offers for the own-offers page). The verdict printed here
// reads the same goal from processor time: the reader against stock gumbo's parse of the
// page, over what the gumbo reader took of it in instructions (kBefore*).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/paired.hpp"
#include "bench/stock_gumbo.hpp"
#include "html/parse_only.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/showcase.hpp"

namespace {

// Synthetic pages are written row by row from the row index alone, so every run reads the same
// bytes. Each page is built once, on first use, and handed by reference to the benchmarks. The two
// readers are reduced to functions that return an offer count, which the benchmarks check against
// this constant, since a reader that stops early would look fast. The comparison runs feed two
// alternating pairs, whose reports leave counters and, for the gumbo pair, a verdict held until
// main prints it after the last benchmark.
constexpr int kOffers = 2000;

// The site's frame: head with styles and scripts, navigation, footer.
const char* const kHead =
    R"(<!DOCTYPE html>
<html lang="ru" class="no-js">
<head>
<meta charset="utf-8"><meta http-equiv="X-UA-Compatible" content="IE=edge">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Аккаунты Mythic Quest — купить на Zuvelo</title>
<meta name="description" content="Аккаунты Mythic Quest: 2000 предложений от продавцов">
<link rel="stylesheet" href="/css/bootstrap.min.css?v=3"><link rel="stylesheet" href="/css/main.css?v=118">
<link rel="icon" href="/favicon.ico"><link rel="canonical" href="https://zuvelo.com/lots/12/">
<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments)}gtag('js',new Date());</script>
</head>
<body class="theme-dark" data-app-data='{"locale":"ru","csrf-token":"0123456789abcdef","userId":42,"webpush":{"hash":"b5d1"}}'>
<div class="wrapper"><header><nav class="navbar navbar-default navbar-fixed-top" role="navigation">
<div class="container-fluid"><div class="navbar-header"><a class="navbar-brand" href="/"><img src="/img/logo.svg" alt="Zuvelo"></a></div>
<ul class="nav navbar-nav"><li><a href="/games/">Игры</a></li><li><a href="/chat/">Сообщения <span class="badge badge-chat">3</span></a></li>
<li><a href="/orders/">Покупки</a></li><li><a href="/orders/trade">Продажи <span class="badge badge-trade">1</span></a></li>
<li class="dropdown"><a class="menu-item-balance" href="/account/balance"><span class="badge badge-balance">1 234,56 ₽</span></a></li>
<li class="dropdown"><a href="/users/42/" class="dropdown-toggle user-link"><div class="user-link-photo" style="background-image: url(/img/avatar.png);"></div><div class="user-link-name">Seller42</div></a>
<ul class="dropdown-menu"><li><a href="/users/42/">Профиль</a></li><li><a href="/account/settings">Настройки</a></li><li><a href="/account/logout">Выйти</a></li></ul></li></ul></div></nav></header>
<div class="content"><div class="container"><ol class="breadcrumb"><li><a href="/">Главная</a></li><li><a href="/games/101/">Mythic Quest</a></li><li class="active">Аккаунты</li></ol>
<div class="content-with-cd"><h1>Аккаунты Mythic Quest</h1>
<ul class="nav nav-tabs"><li class="active"><a href="/lots/12/">Аккаунты</a></li><li><a href="/chips/13/">Золото</a></li><li><a href="/lots/34/">Предметы</a></li><li><a href="/lots/56/">Услуги</a></li></ul>
)";

// Goes into the showcase page only. Its numbers agree with the rows: options 1, 2 and 3 of server
// and 1 and 2 of side carry the same labels as the cells showcase_row writes, and f-7 and f-12
// reappear there as data-f-7 and data-f-12. The block closes every element it opens, so it can be
// added or dropped without upsetting the nesting.
const char* const kFilters =
    R"(<div class="showcase-filters">
<form method="get" action="" class="form-inline showcase-filters-form">
<input type="hidden" name="csrf_token" value="0123456789abcdef">
<div class="form-group"><select name="server" class="form-control showcase-filter-input"><option value="">Любой сервер</option><option value="1">Америка</option><option value="2">Европа</option><option value="3">Азия</option></select></div>
<div class="form-group"><select name="side" class="form-control showcase-filter-input"><option value="">Любая сторона</option><option value="1">Альянс</option><option value="2">Орда</option></select></div>
<div class="form-group lot-field" data-id="12"><label class="control-label">С гарантией</label><div class="lot-field-radio-box"><button type="button" value="">Все</button><button type="button" value="Да">Да</button><button type="button" value="Нет">Нет</button><input type="hidden" class="radio-box-value" name="f-12" value=""></div></div>
<div class="form-group"><label class="control-label">Уровень</label><input type="text" class="form-control range-value" name="f-7"></div>
<div class="form-group"><label class="form-control-box"><input type="checkbox" name="auto" value="1"><span>Автовыдача</span></label></div>
<div class="form-group"><label class="form-control-box"><input type="checkbox" name="online" value="1"><span>Продавец онлайн</span></label></div>
<input type="text" class="form-control showcase-filter-text" name="desc" placeholder="Поиск по описанию">
<button type="submit" class="btn btn-default">Показать</button>
</form></div>
<div class="lot-fields hidden" data-fields='[{"id":"7","type":1,"conditions":[{"id":"12","list":["Да"]}]},{"id":"12","type":2}]'></div>
)";

// Closes the four div elements kHead leaves open: three before the footer and the wrapper after
// it. A page body placed between the two must therefore be balanced in itself.
const char* const kFoot =
    R"(</div></div></div><footer class="footer"><div class="container"><ul class="footer-links"><li><a href="/rules/">Правила</a></li><li><a href="/support/">Поддержка</a></li><li><a href="/blog/">Блог</a></li></ul>
<div class="copyright">© Zuvelo, 2015–2025</div></div></footer></div>
<script src="/js/jquery.min.js"></script><script src="/js/app.min.js?v=118"></script>
<script>window.__SHOWCASE__={"sort":"price","page":1,"total":2000,"filters":{"server":"","side":""}};</script>
</body></html>
)";

// The user cell of a showcase row. It is offline when i is a multiple of 3, the same rule as the
// row's data-online, so attribute and class agree. The profile address sits in data-href on a div
// and a span: the row is itself an anchor, and HTML parsing ends an open anchor when another one
// starts inside it.
std::string seller_block(int seller, int i) {
    const std::string s = std::to_string(seller);
    std::string out =
        R"(<div class="tc-user"><div class="media media-user )" +
        std::string(i % 3 == 0 ? "offline" : "online") +
        R"("><div class="media-left"><div class="avatar-photo pseudo-a" data-href="/users/)" + s +
        R"(/"></div></div><div class="media-body"><div class="media-user-name"><span class="pseudo-a" data-href="/users/)" +
        s + R"(/">Продавец_)" + s + R"(</span></div>)";
    // Rows 0, 11, 22 and so on have no stars and no count, just a text, so both shapes of the
    // review block occur in the page.
    if (i % 11 != 0) {
        out += R"(<div class="media-user-reviews"><div class="rating-stars rating-5">)";
        // Four full stars and a hollow one for even i, five full ones for odd i.
        for (int k = 0; k < 5; ++k)
            out += k < 4 + (i % 2) ? R"(<i class="fas"></i>)" : R"(<i class="far"></i>)";
        // The product is taken before the remainder, so the count stays within 1 to 4000: i = 600
        // gives 4200 % 4000 + 1 = 201.
        out += R"(</div><span class="rating-mini-count">)" + std::to_string(1 + i * 7 % 4000) +
               R"(</span></div>)";
    } else {
        out += R"(<div class="media-user-reviews">нет отзывов</div>)";
    }
    out += R"(<div class="media-user-info">На сайте )" + std::to_string(1 + i % 9) +
           (i % 2 ? " года" : " месяцев") + R"(</div></div></div></div>)";
    return out;
}

std::string price_block(int i, bool own) {
    const std::string whole = std::to_string(100 + i);
    std::string out = R"(<div class="tc-price" data-s=")" + whole + R"(.5"><div>)" + whole +
                      R"(,50&nbsp;<span class="unit">₽</span></div>)";
    // Has to follow the data-auto rule of the row that calls it: every second row on the
    // own-offers page, every fourth on the showcase. Row 2 thus has the icon only among own
    // offers, row 4 on both pages.
    if (own ? i % 2 == 0 : i % 4 == 0) {
        out += R"(<i class="auto-dlv-icon" title="Автоматическая выдача"></i>)";
    }
    out += "</div>";
    return out;
}

// One offer as a single anchor around its cells, its values repeated in data attributes. Row 4,
// for example, has offer 1000004, seller 5004, online 1, auto 1, server 2, side 1 and level 14.
std::string showcase_row(int i) {
    const std::string n = std::to_string(1000000 + i);
    // 700 sellers share the 2,000 offers, so each id comes back two or three times: 5000 is on
    // rows 0, 700 and 1400.
    const int seller = 5000 + i % 700;
    // The data-f-12 value is padded with a space on either side, inside the quotes; the other
    // values are not.
    std::string row = R"(<a href="https://zuvelo.com/lots/offer?id=)" + n +
                      R"(" class="tc-item" data-offer=")" + n + R"(" data-user=")" +
                      std::to_string(seller) + R"(" data-online=")" + (i % 3 ? "1" : "0") +
                      R"(" data-auto=")" + (i % 4 ? "0" : "1") + R"(" data-server=")" +
                      std::to_string(1 + i % 3) + R"(" data-side=")" + std::to_string(1 + i % 2) +
                      R"(" data-f-12=" )" + (i % 5 ? "Да" : "Нет") + R"( " data-f-7=")" +
                      std::to_string(10 + i % 60) + R"(">)";
    // The label follows the same i % 3 as data-server, in the order of the filter's options:
    // remainder 0 is server 1.
    row += R"(<div class="tc-server hidden-xxs">)" +
           std::string(i % 3 == 0   ? "Америка"
                       : i % 3 == 1 ? "Европа"
                                    : "Азия") +
           "</div>";
    row +=
        R"(<div class="tc-side hidden-xxs">)" + std::string(i % 2 ? "Орда" : "Альянс") + "</div>";
    row +=
        R"(<div class="tc-desc"><div class="tc-desc-text">Аккаунт )" + n + R"(, )" +
        std::to_string(10 + i % 60) +
        R"( уровень, почта в комплекте,&nbsp;без гарантии</div><div class="tc-desc-sub">Выдача сразу</div></div>)";
    row += seller_block(seller, i);
    // An amount with a space between thousands and hundreds: row 5 gives "3 105". The second part
    // stays within 100 to 999, so it needs no zero padding.
    row += R"(<div class="tc-amount hidden-xxs">)" + std::to_string(1 + i % 3) + " " +
           std::to_string(100 + i % 900) + "</div>";
    row += price_block(i, false);
    row += "</a>\n";
    return row;
}

// Frame, filters, table header, rows, frame. The table and its container are opened in the literal
// below and closed after the loop, ahead of kFoot.
std::string make_showcase_page() {
    std::string page = kHead;
    page += kFilters;
    page +=
        R"(<div class="content-with-cd-wide showcase" data-section="12" data-game="101"><div class="tc table-hover table-clickable showcase-table tc-sortable">
<div class="tc-header"><div class="tc-server hidden-xxs" data-sort="server">Сервер</div><div class="tc-side hidden-xxs">Сторона</div><div class="tc-desc">Описание</div><div class="tc-user">Продавец</div><div class="tc-amount hidden-xxs" data-sort="amount">Наличие</div><div class="tc-price" data-sort="price">Цена</div></div>
)";
    for (int i = 0; i < kOffers; ++i) page += showcase_row(i);
    page += "</div></div>\n";
    page += kFoot;
    return page;
}

// An own offer differs from a showcase row in shape: no seller cell, an edit address with an
// escaped ampersand, and cells that are empty, absent or written in two ways depending on i. On
// every sixth row the class attribute holds a second name, so the row can't be found by comparing
// the whole attribute with tc-item.
std::string own_row(int node, int i) {
    const std::string n = std::to_string(2000000 + i);
    std::string row = R"(<a href="https://zuvelo.com/lots/offerEdit?node=)" + std::to_string(node) +
                      "&amp;offer=" + n + R"(" class="tc-item)" + (i % 6 == 0 ? " warning" : "") +
                      R"(" data-offer=")" + n + R"(" data-server=")" + std::to_string(1 + i % 3) +
                      R"(" data-auto=")" + (i % 2 ? "0" : "1") + R"(">)";
    // The cell stays in place but is empty on every third row, whereas the side cell below is left
    // out altogether on even rows.
    row += R"(<div class="tc-server hidden-xxs">)" + std::string(i % 3 ? "Европа" : "") + "</div>";
    if (i % 2) row += R"(<div class="tc-side hidden-xxs">Орда</div>)";
    row += R"(<div class="tc-desc"><div class="tc-desc-text">Мой аккаунт )" + n +
           R"(, почта&nbsp;в комплекте</div><div class="tc-desc-sub">Выдача сразу</div></div>)";
    // Every fifth row gives its amount in data-s as well as in the text, with a unit: row 35 gives
    // 35, and row 40 gives 0. The others have grouped digits and no data-s, as "1 107" for row 7.
    if (i % 5 == 0) {
        row += R"(<div class="tc-amount hidden-xxs" data-s=")" + std::to_string(i % 40) + R"(">)" +
               std::to_string(i % 40) + " шт.</div>";
    } else {
        row += R"(<div class="tc-amount hidden-xxs">1 )" + std::to_string(100 + i % 900) + "</div>";
    }
    row += price_block(i, true);
    row += "</a>\n";
    return row;
}

// The node number is also written out in the literal's links and button and in read_own, so a
// change here has to be made in those places too.
std::string make_own_page() {
    constexpr int node = 12;
    std::string page = kHead;
    page +=
        R"(<div class="back-link"><a href="/lots/12/"><i class="fa fa-arrow-left"></i><span class="inside">Mythic Quest, Аккаунты</span></a></div>
<div class="content-lots"><div class="lots-actions"><a class="btn btn-primary" href="/lots/offerEdit?node=12">Добавить предложение</a>
<button class="btn btn-default js-lot-raise" data-game="101" data-node="12">Поднять предложения</button></div>
<div class="tc table-hover table-clickable showcase-table"><div class="tc-header"><div class="tc-server">Сервер</div><div class="tc-desc">Описание</div><div class="tc-amount">Наличие</div><div class="tc-price">Цена</div></div>
)";
    for (int i = 0; i < kOffers; ++i) page += own_row(node, i);
    page += "</div></div>\n";
    page += kFoot;
    return page;
}

// Built on the first call and kept until exit, so the reference stays valid and later calls cost
// no building.
const std::string& showcase_page() {
    static const std::string page = make_showcase_page();
    return page;
}

const std::string& own_page() {
    static const std::string page = make_own_page();
    return page;
}

// DoNotOptimize makes the result count as used, so the compiler can't drop the parse as dead work.
void parse_only(const std::string& page) {
    benchmark::DoNotOptimize(zl::html::parse_only(page));
}

// A failed parse counts as 0 offers, which the callers' check against the expected number turns
// into a benchmark error instead of a very fast time. The section is destroyed before the return,
// so freeing it is part of the time measured.
std::size_t read_showcase(const std::string& page) {
    const auto section = zl::market::parse_section_page(page);
    return section ? section.value().offers.size() : 0;
}

std::size_t read_own(const std::string& page) {
    return zl::market::parse_section_offers(page, 12).lots.size();
}

// Each reader on gumbo against stock gumbo's parse of its page, in instructions (callgrind):
// 811.2 M / 904.9 M and 354.4 M / 409.4 M.
constexpr double kBeforeShowcase = 811.2 / 904.9;
// About 0.896 for the showcase and 0.866 for own offers. Paired::report divides the median
// processor-time ratio by this figure: a showcase reader at 0.45 of gumbo's time scores 0.45 /
// 0.896 = 0.502 and misses the goal of 0.5, while one at 0.30 scores 0.335 and meets it.
constexpr double kBeforeOwn = 354.4 / 409.4;
// An upper bound that still passes when met exactly. Against gumbo's parse itself it comes to a
// ratio of about 0.448 for the showcase and 0.433 for own offers.
constexpr double kGoal = 0.5;

// The parse, stock gumbo and the reader, in turn in every iteration.
template <std::size_t (*Read)(const std::string&)>
void vs_parse(benchmark::State& state, const char* name, const std::string& page,
              std::size_t expected, double before) {
    // Each pair keeps its own samples and its own turn. Both start with the floor and flip once
    // per iteration, so the order is parse, reader, gumbo, reader, then reader, parse, reader,
    // gumbo.
    zl::bench::Paired over_parse;
    zl::bench::Paired over_gumbo;
    std::size_t read = 0;
    const auto reader = [&] {
        read = Read(page);
        benchmark::DoNotOptimize(read);
    };
    // The reader runs twice per iteration, once in each pair, so the iteration time google
    // benchmark prints is the sum of four runs; the times of each side are in the counters.
    for (auto _ : state) {
        over_parse.run([&] { parse_only(page); }, reader);
        over_gumbo.run([&] { benchmark::DoNotOptimize(zl::bench::stock_gumbo_parse(page)); },
                       reader);
    }
    // Looks at the count left by the last call of the reader, after the timing is over.
    if (read != expected) state.SkipWithError("the reader missed offers");
    // A goal of 0 records no verdict, so this pair is only shown. The prefix keeps its ratio
    // counters apart from those of the next report, which uses the plain names. The prefix isn't
    // applied to reader_ms, so the value that stays is the one the gumbo pair writes second.
    over_parse.report(state, std::string(name) + " / parse", "parse", "reader", 0, "parse_");
    over_gumbo.report(state, std::string(name) + " / its instructions on gumbo", "gumbo", "reader",
                      kGoal, "", before);
    state.counters["page_MB"] = static_cast<double>(page.size()) / 1e6;
}

// The name begins the key under which the verdict is stored, so it must differ from that of the
// own-offers run, or one verdict would replace the other. The page is built while the arguments
// are evaluated, before any timing starts.
void BM_ShowcaseVsParse(benchmark::State& state) {
    vs_parse<read_showcase>(state, "showcase reader", showcase_page(), kOffers, kBeforeShowcase);
}

void BM_OwnOffersVsParse(benchmark::State& state) {
    vs_parse<read_own>(state, "own offers reader", own_page(), kOffers, kBeforeOwn);
}

void BM_ParseShowcase(benchmark::State& state) {
    for (auto _ : state) parse_only(showcase_page());
    // Bytes over all iterations, from which google benchmark derives the throughput. The size is
    // in bytes, not characters, and the pages hold much Cyrillic text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * showcase_page().size()));
}

// Stock gumbo's parse of each page, for reference (and its instructions under callgrind).
void BM_StockGumboShowcase(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zl::bench::stock_gumbo_parse(showcase_page()));
}

void BM_StockGumboOwnOffers(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zl::bench::stock_gumbo_parse(own_page()));
}

// One reader alone, for perf and for its throughput.
template <std::size_t (*Read)(const std::string&)>
void read_alone(benchmark::State& state, const std::string& page) {
    // Declared outside the loop so that the last count can be checked after it.
    std::size_t read = 0;
    for (auto _ : state) {
        read = Read(page);
        benchmark::DoNotOptimize(read);
    }
    if (read != kOffers) state.SkipWithError("not every offer was read");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ReadShowcasePage(benchmark::State& state) {
    read_alone<read_showcase>(state, showcase_page());
}

void BM_ReadOwnOffersPage(benchmark::State& state) {
    read_alone<read_own>(state, own_page());
}

}  // namespace

// The filter option matches these function names as a pattern: ReadShowcasePage selects one
// benchmark, while Showcase alone would select four. The unit applies to the printed time columns;
// the counters set by Paired are in milliseconds already.
BENCHMARK(BM_ShowcaseVsParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnOffersVsParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseShowcase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockGumboShowcase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockGumboOwnOffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadShowcasePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOwnOffersPage)->Unit(benchmark::kMillisecond);

// Takes the place of BENCHMARK_MAIN, which would leave the recorded verdicts unprinted. They come
// out sorted by name, and a comparison filtered out leaves no line. The exit code is 0 even when a
// goal is missed, so a script has to read the text.
ZL_BENCH_MAIN()

// Parsing a section showcase page and reading every offer row with compiled selectors,
// against the parse alone (html::parse_only: the document's parse without its node index).
// Goal: the parse, the index and the reading within 1.1 times the parse alone
// (BM_ParseAndExtractVsParse).

#include "html/selector.hpp"
#include "html/text.hpp"

#include <benchmark/benchmark.h>

#include "bench/paired.hpp"
#include "bench/stock_gumbo.hpp"
#include "html/parse_only.hpp"

#include <string>
#include <vector>

namespace {

using zl::html::Document;
using zl::html::Element;
using zl::html::StaticSelector;

// Sets both the number of rows generated and the number the extracting benchmarks demand back, so
// a change keeps page and check in step. Offer ids run from 100000 to 101999.
constexpr int kOffers = 2000;

// Builds the page from the row index alone, with no randomness, so repeated runs parse identical
// bytes.
std::string make_showcase_page() {
    std::string page = R"(<!DOCTYPE html><html lang="ru"><head><meta charset="utf-8">
<title>Аккаунты — Zuvelo</title><link rel="stylesheet" href="/css/main.css"></head>
<body data-app-data='{"userId":42,"csrf-token":"abcdef","locale":"ru"}'>
<header><nav class="navbar"><a class="menu-item-balance" href="/account/balance"><span class="badge">1 234,56 ₽</span></a></nav></header>
<div class="showcase-filters"><form class="form-inline"><div class="form-group"><label class="control-label">Сервер</label>
<select name="server" class="form-control"><option value="">Любой</option><option value="1">Европа</option><option value="2">Америка</option></select></div>
<input type="text" name="q" class="form-control showcase-filter-text" placeholder="Поиск по описанию"></form></div>
<div class="lot-fields" data-fields='[{"id":"12","conditions":[]}]'></div>
<div class="showcase" data-game="41"><div class="tc showcase-table">
)";
    for (int i = 0; i < kOffers; ++i) {
        const std::string n = std::to_string(i);
        // The class attribute is left open here so that every seventh row can add a second class:
        // row 7 gets "tc-item warning", row 8 just "tc-item". Both still match a.tc-item. Odd rows
        // are online.
        page += R"(<a href="/lots/offer?id=)" + std::to_string(100000 + i) + R"(" class="tc-item)" +
                (i % 7 == 0 ? " warning" : "") + R"(" data-online=")" + (i % 2 ? "1" : "0") +
                R"(" data-auto="1" data-server="2" data-f-12="Да">
<div class="tc-server">EU</div><div class="tc-side">Horde</div>
<div class="tc-desc-text">Account )" +
                n +
                R"(, 60 lvl, mail&nbsp;included</div>
<div class="tc-user"><div class="media media-user online"><div class="avatar-photo" data-href="/users/)" +
                std::to_string(5000 + i % 300) + R"(/"></div>
<div class="media-user-name">Seller )" +
                n + R"(</div>
<div class="media-user-reviews"><div class="rating-stars"><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="far"></i></div><span class="rating-mini-count">1 234</span></div>
<div class="media-user-info">3 года</div></div></div>
<div class="tc-amount">1 000</div>
<div class="tc-price" data-s="1234.5"><div>1&nbsp;234,50 <span class="unit">₽</span></div></div></a>
)";
    }
    page += "</div></div></body></html>\n";
    return page;
}

// Built on the first call and kept until the process ends. The benchmarks call it before their
// loops, so generating the page is not timed, and views into the text stay valid.
const std::string& page() {
    static const std::string text = make_showcase_page();
    return text;
}

// The selectors live at namespace scope, so no timed loop pays for constructing them. A class
// selector matches whole class names: the earlier div with class showcase-filters is not taken for
// the showcase.
const StaticSelector kShowcase{"div.showcase"};
const StaticSelector kRow{"a.tc-item"};
const StaticSelector kPrice{"div.tc-price"};
const StaticSelector kUnit{"span.unit"};
// Matches on part of the attribute value, so the seller id after /users/ does not matter.
const StaticSelector kSeller{"div.tc-user [data-href*=\"/users/\"]"};
const StaticSelector kStars{"div.rating-stars"};
const StaticSelector kStar{"i.fas"};
const StaticSelector kMiniCount{"span.rating-mini-count"};
const StaticSelector kReviews{"div.media-user-reviews"};
const StaticSelector kName{"div.media-user-name"};
const StaticSelector kDesc{"div.tc-desc-text"};
const StaticSelector kServer{"div.tc-server"};
const StaticSelector kSide{"div.tc-side"};
const StaticSelector kAmount{"div.tc-amount"};
const StaticSelector kInfo{"div.media-user-info"};

// The string_view members, those in data included, own nothing, so the storage behind the
// attributes must outlive this struct. The std::string members hold their own text.
struct OfferFields {
    std::string_view href;
    std::string_view price_attr;
    std::string unit;
    std::string price_text;
    std::string_view seller;
    int stars = 0;
    std::string reviews;
    std::string name;
    std::string description;
    std::string server;
    std::string side;
    std::string amount;
    std::string info;
    bool online = false;
    std::vector<std::pair<std::string_view, std::string_view>> data;
};

// There is no check between the two calls: when nothing matches, element_text is handed whatever
// select_first returns for a miss.
std::string text_of(Element scope, const StaticSelector& selector) {
    return zl::html::element_text(zl::html::select_first(scope, selector));
}

// Reads what the showcase reader reads of each row.
std::vector<OfferFields> extract(const Document& doc) {
    std::vector<OfferFields> out;
    const Element showcase = zl::html::select_first(doc, kShowcase);
    // Rows are sought inside the showcase element, and the fields below inside their own row, so
    // values cannot mix between offers.
    for (const Element row : zl::html::select(showcase, kRow)) {
        OfferFields f;
        f.href = row.attr("href").value_or("");
        // Without a price element the three price fields stay empty. The unit is searched within
        // the price, not the whole row.
        if (const Element price = zl::html::select_first(row, kPrice)) {
            f.price_attr = price.attr("data-s").value_or("");
            f.unit = text_of(price, kUnit);
            f.price_text = zl::html::element_text(price);
        }
        // The selector already requires data-href, so the first match fills the seller and ends
        // the loop. With no match the view stays empty.
        for (const Element e : zl::html::select(row, kSeller)) {
            if (auto v = e.attr("data-href")) {
                f.seller = *v;
                break;
            }
        }
        if (const Element stars = zl::html::select_first(row, kStars)) {
            // Counts just the filled stars: the generated rows hold four i.fas and one i.far,
            // which gives 4.
            f.stars = static_cast<int>(zl::html::select(stars, kStar).size());
        }
        const Element count = zl::html::select_first(row, kMiniCount);
        // The short counter is preferred; the wider reviews block is read when a row has no
        // counter.
        f.reviews = zl::html::element_text(count ? count : zl::html::select_first(row, kReviews));
        f.name = text_of(row, kName);
        f.description = text_of(row, kDesc);
        f.server = text_of(row, kServer);
        f.side = text_of(row, kSide);
        f.amount = text_of(row, kAmount);
        f.info = text_of(row, kInfo);
        // A missing attribute compares unequal to "1", so such a row counts as offline.
        f.online = row.attr("data-online") == "1";
        for (const auto a : row.attributes()) {
            // The prefix test guarantees at least five characters, so substr(5) stays in range.
            // For example, data-f-12 is stored as f-12, and each generated row yields four pairs.
            if (a.name.starts_with("data-")) f.data.emplace_back(a.name.substr(5), a.value);
        }
        out.push_back(std::move(f));
    }
    return out;
}

// The parse the document stands on, the floor the rest is measured against.
void BM_ParseOnly(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) benchmark::DoNotOptimize(zl::html::parse_only(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["page_MB"] = static_cast<double>(text.size()) / 1e6;
}

// Document::parse: MyHTML plus the document-order node index.
void BM_Parse(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        // The document is local to the iteration, so destroying it is timed too.
        auto doc = Document::parse(text);
        benchmark::DoNotOptimize(doc.root().raw());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseAndExtract(benchmark::State& state) {
    const std::string& text = page();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto doc = Document::parse(text);
        // Declared after doc and therefore destroyed first, so the views in offers never outlive
        // the document.
        auto offers = extract(doc);
        rows = offers.size();
        benchmark::DoNotOptimize(offers.data());
    }
    // Guards against a fast but incomplete read; it sees the row count of the last iteration.
    if (rows != kOffers) state.SkipWithError("not every offer was read");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The parse alone, stock gumbo's parse (for reference) and the whole read, in turn in every
// iteration; the ratios are shown, the readers' goals live in showcase_bench and lots_bench.
void BM_ParseAndExtractVsParse(benchmark::State& state) {
    const std::string& text = page();
    zl::bench::Paired over_parse;
    zl::bench::Paired over_gumbo;
    std::size_t rows = 0;
    const auto read = [&] {
        // The page text lives as long as the process, so it outlasts this document. The extracted
        // rows are dropped within the next statement, while doc still exists.
        const auto doc = Document::parse_borrowed(text);
        rows = extract(doc).size();
    };
    for (auto _ : state) {
        over_parse.run([&] { benchmark::DoNotOptimize(zl::html::parse_only(text)); }, read);
        over_gumbo.run([&] { benchmark::DoNotOptimize(zl::bench::stock_gumbo_parse(text)); }, read);
    }
    if (rows != kOffers) state.SkipWithError("not every offer was read");
    over_parse.report(state, "parse, index and reading / parse", "parse", "read", 0);
    over_gumbo.report(state, "parse, index and reading / stock gumbo", "gumbo", "read", 0,
                      "gumbo_");
}

void BM_ExtractOnly(benchmark::State& state) {
    // Parsed once before the loop, so the timing covers extraction alone; doc must stay alive
    // while its rows are in use.
    const auto doc = Document::parse(page());
    for (auto _ : state) {
        auto offers = extract(doc);
        benchmark::DoNotOptimize(offers.data());
    }
    // Uses the page size although nothing is parsed in the loop, which keeps the throughput
    // comparable with the other benchmarks.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().size()));
}

// The unit affects how times are displayed, not how long a benchmark runs.
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndExtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndExtractVsParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractOnly)->Unit(benchmark::kMillisecond);

}  // namespace

ZL_BENCH_MAIN()

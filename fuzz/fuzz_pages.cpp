// Every reader of a marketplace page or HTML fragment, on the same input. What a reader
// takes from a page reaches the interface through the program's JSON writers, so that
// JSON must read back.
#include <string>

#include "autopilot/market.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "html/document.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/finance_cache.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/profile.hpp"
#include "zuvelo/reviews.hpp"
#include "zuvelo/showcase.hpp"

namespace {

using namespace zl;

// A fixed clock keeps a run repeatable: the same input gives the readers the same time on every
// replay.
constexpr std::int64_t now = 1'700'000'000;
constexpr std::string_view base = "https://zuvelo.test/";

// Only the syntax is checked here; the parsed value is not compared with what was written.
void reads_back(const std::string& written, const char* what) {
    ZL_FUZZ_CHECK(core::parse_json_strict(written).ok(), what);
}

// The same page is read once for each kind, whatever it holds, so each kind's path meets text
// meant for another. The rows are written as a named member, which is why an object has to be
// opened before them and closed before the text is parsed.
void transactions(std::string_view page) {
    for (const auto kind : {market::TransactionKind::Order, market::TransactionKind::Payment,
                            market::TransactionKind::Withdraw, market::TransactionKind::Other}) {
        const market::TransactionPage read = market::read_transactions_answer(page, kind, now);
        std::string written;
        core::JsonTextWriter writer(written, core::JsonStyle::Compact);
        writer.begin_object();
        market::serialize_transactions(writer, "rows", read.rows);
        writer.end_object();
        reads_back(written, "transactions are written as JSON");
    }
}

// The price picture of a parsed showcase around a lot of the seller's.
void rivals(const market::SectionPage& section) {
    // The lot is the same on every run, so only the page's offers change the analysis.
    const autopilot::MarketInput input{"₽",        "Аккаунт Steam", 1000001,
                                       std::nullopt, std::nullopt,    std::nullopt};
    const autopilot::MarketAnalysis analysis = autopilot::analyze_market(section.offers, input);
    // Both counts are held to the total, but not to each other: 5 similar and 3 counted out of 8
    // passes, and so does 3 and 5.
    ZL_FUZZ_CHECK(analysis.similar <= analysis.total && analysis.counted <= analysis.total,
                  "the analysis counts offers of the page");
    ZL_FUZZ_CHECK(analysis.rivals.size() <= section.offers.size(), "rivals are offers");
    // Either price may be missing, and then there is nothing to compare. Equal prices pass.
    if (analysis.low && analysis.high) {
        ZL_FUZZ_CHECK(*analysis.low <= *analysis.high, "the low price is not above the high one");
    }
}

}  // namespace

// Each reader gets the untouched page, and one reader's refusal does not stop the next. Results
// that have a JSON writer here go through reads_back; a parsed section goes on to rivals. Where a
// result is cast to void, the call only has to return without crashing, so a new reader with a
// writer of its own belongs with the checked ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);

    if (auto main = market::parse_main_page(page, base); main.ok()) {
        reads_back(market::serialize_profile_card(main.value().profile), "a profile card");
    }
    {
        // Each block has its own string, so the strict parse sees one writer's text alone; two
        // JSON texts in a row would not parse as one.
        std::string written;
        market::serialize_catalog_sections(written, market::parse_catalog(page));
        reads_back(written, "catalogue sections");
    }
    {
        const market::SectionOffers offers = market::parse_section_offers(page, 7);
        std::string written;
        market::serialize_lot_items(written, offers.lots);
        reads_back(written, "own lots");
    }
    reads_back(core::write_record_compact(market::read_reviews_page(page, now)), "reviews");
    transactions(page);
    (void)market::parse_balance_page(page);
    (void)market::parse_balances(page);
    (void)market::parse_checkout_form(page);
    (void)market::parse_lot_editor(page, base);
    (void)market::parse_offer_form(page);
    (void)market::parse_offer_for_borrow(page);
    (void)market::parse_order_page(page);
    (void)market::parse_profile_lots(page);
    (void)market::parse_orders_page(page, now);
    (void)market::read_currency_switch_window(page);
    // Most inputs are no section page, and the analysis is skipped for them. The parsed section
    // lives until the end of this statement, which covers the call that takes it by reference.
    if (auto section = market::parse_section_page(page); section.ok()) rivals(section.value());
    (void)market::parse_section_links(page);
    // The page is parsed once, and both field readers start from the same root.
    const html::Document document = html::Document::parse(page);
    (void)market::read_field_visibility(document.root());
    (void)market::read_field_rules(document.root());
    return 0;
}

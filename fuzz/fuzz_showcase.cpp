// What the marketplace shows every visitor: the main page with the profile card, the
// catalogue, a section's showcase with the price picture around a lot of the seller's, its
// links and the reviews. What a reader takes reaches the interface through the program's
// JSON writers, so that JSON must read back.
#include <string>

#include "autopilot/market.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/reviews.hpp"
#include "zuvelo/showcase.hpp"

namespace {

using namespace zl;

constexpr std::int64_t now = 1'700'000'000;
constexpr std::string_view base = "https://zuvelo.test/";

void reads_back(const std::string& written, const char* what) {
    ZL_FUZZ_CHECK(core::parse_json_strict(written).ok(), what);
}

// The price picture of a parsed showcase around a lot of the seller's.
void rivals(const market::SectionPage& section) {
    const autopilot::MarketInput input{"₽",        "Аккаунт Steam", 1000001,
                                       std::nullopt, std::nullopt,    std::nullopt};
    const autopilot::MarketAnalysis analysis = autopilot::analyze_market(section.offers, input);
    ZL_FUZZ_CHECK(analysis.similar <= analysis.total && analysis.counted <= analysis.total,
                  "the analysis counts offers of the page");
    ZL_FUZZ_CHECK(analysis.rivals.size() <= section.offers.size(), "rivals are offers");
    if (analysis.low && analysis.high) {
        ZL_FUZZ_CHECK(*analysis.low <= *analysis.high, "the low price is not above the high one");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);
    if (auto main = market::parse_main_page(page, base); main.ok()) {
        reads_back(market::serialize_profile_card(main.value().profile), "a profile card");
    }
    {
        std::string written;
        market::serialize_catalog_sections(written, market::parse_catalog(page));
        reads_back(written, "catalogue sections");
    }
    reads_back(core::write_record_compact(market::read_reviews_page(page, now)), "reviews");
    if (auto section = market::parse_section_page(page); section.ok()) rivals(section.value());
    (void)market::parse_section_links(page);
    return 0;
}

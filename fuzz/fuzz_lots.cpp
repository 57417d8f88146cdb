// The seller's own lots on the marketplace: a section's own offers, the lot editor and
// its offer form with the field rules, an offer read for borrowing and a profile's lots.
// What a reader takes reaches the interface through the program's JSON writers, so that
// JSON must read back.
#include <string>

#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "html/document.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/profile.hpp"

namespace {

using namespace zl;

constexpr std::string_view base = "https://zuvelo.test/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz::as_text(data, size);
    {
        const market::SectionOffers offers = market::parse_section_offers(page, 7);
        std::string written;
        market::serialize_lot_items(written, offers.lots);
        ZL_FUZZ_CHECK(core::parse_json_strict(written).ok(), "own lots are written as JSON");
    }
    (void)market::parse_lot_editor(page, base);
    (void)market::parse_offer_form(page);
    (void)market::parse_offer_for_borrow(page);
    (void)market::parse_profile_lots(page);
    const html::Document document = html::Document::parse(page);
    (void)market::read_field_visibility(document.root());
    (void)market::read_field_rules(document.root());
    return 0;
}

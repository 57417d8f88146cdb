/*
 * Draws an offer editor page from a test's description and answers for one offer id. The markup is
 * built once, when set_offer_form is called, and the handler keeps only that finished text and the
 * id. Showing changed values therefore takes another call.
 */
#include "tools/fakes/market/pages_offer_form.hpp"

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

// Only the value is escaped; the name goes into the attribute as written.
std::string hidden(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
           escape_html(value) + "\">";
}

std::string render(const OfferFormPage& page) {
    if (!page.form) return "<div class=\"page-content\"><h1>Редактирование</h1></div>";
    std::string out =
        "<form class=\"form-offer-editor\" action=\"/lots/offerSave\" method=\"post\">";
    out += hidden("csrf_token", "fakecsrf");
    if (page.offer_id) out += hidden("offer_id", *page.offer_id);
    out += hidden("node_id", page.node_id);
    if (page.price) {
        out +=
            "<div class=\"form-group\"><label class=\"control-label\">Цена</label><input "
            "class=\"form-control\" type=\"text\" name=\"price\" value=\"" +
            escape_html(*page.price) + "\">";
        // The sign belongs to the price's group, so a unit set without a price is not drawn.
        if (page.unit) {
            out += "<span class=\"form-control-feedback\">" + escape_html(*page.unit) + "</span>";
        }
        out += "</div>";
    }
    return out + "</form>";
}

}  // namespace

void set_offer_form(FakeMarket& market, std::uint64_t offer, OfferFormPage page) {
    const std::string body = market.page_html("Редактирование", render(page));
    market.page("GET", "/lots/offerEdit", [offer, body](const Request& request) {
        // Ids are compared as text: for offer 7, "offer=7" matches, while "offer=07" or a query
        // without the field gets 404.
        if (form_field(decode_form(request.query), "offer") != std::to_string(offer)) {
            return Response::text(404, "Not Found", "text/plain");
        }
        return Response::text(200, body, "text/html; charset=utf-8");
    });
}

}  // namespace zl::fakes

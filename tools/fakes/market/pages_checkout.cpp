/*
 * Shows buy forms for a fixed list of offers. set_buy_forms registers one handler that finds the
 * offer by the "id" of the query and has buy_form render it on each request, so the page carries
 * the market's account token of that moment. The list is shared and const, which lets requests
 * read it without a lock.
 */
#include "tools/fakes/market/pages_checkout.hpp"

#include <algorithm>
#include <memory>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

std::string buy_form(const FakeMarket& market, const BuyFormPage& page) {
    const std::string id = std::to_string(page.offer);
    std::string form =
        "<form action=\"/orders/new\" method=\"post\">"
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
        market.account().csrf_token + "\"><input type=\"hidden\" name=\"offer_id\" value=\"" + id +
        "\"><input type=\"hidden\" name=\"price_guard\" value=\"g" + id + "\">";
    // Field names and labels come from the test, so both are escaped; the inputs start empty.
    for (const auto& [name, label] : page.fields) {
        form += "<div class=\"form-group\"><label class=\"control-label\">" + escape_html(label) +
                "</label><input type=\"text\" name=\"" + escape_html(name) + "\"></div>";
    }
    form += "<input type=\"text\" name=\"amount\" value=\"1\"><select name=\"method\"";
    // The balances become attributes of the still open select tag, which is closed by the next
    // piece: {"rub", "50"} gives data-balance-rub="50".
    for (const auto& [code, amount] : page.balances) {
        // The page also states totals, which are no balances.
        form += " data-balance-" + escape_html(code) + "=\"" + escape_html(amount) +
                "\" data-balance-total-" + escape_html(code) + "=\"999999\"";
    }
    form +=
        "><option value=\"21\" data-cy=\"rub\" data-factors=\"1.05\" data-content='<span "
        "class=\"payment-title\">Карта</span>'>Карта</option></select></form>";
    return market.page_html("Предложение", form);
}

}  // namespace

void set_buy_forms(FakeMarket& market, std::vector<BuyFormPage> pages) {
    auto shared = std::make_shared<const std::vector<BuyFormPage>>(std::move(pages));
    // The handler keeps a plain pointer, so the market must outlive its use.
    const FakeMarket* m = &market;
    market.page("GET", "/lots/offer", [m, shared](const Request& request) {
        const auto id = form_field(decode_form(request.query), "id").value_or("");
        // Ids are compared as text: "7" finds offer 7, while "07" or a missing id ends in the 404
        // below.
        const auto found = std::find_if(shared->begin(), shared->end(), [&](const BuyFormPage& p) {
            return std::to_string(p.offer) == id;
        });
        if (found == shared->end()) {
            return Response::text(404, "<html><body>Not found</body></html>",
                                  "text/html; charset=utf-8");
        }
        return Response::text(200, buy_form(*m, *found), "text/html; charset=utf-8");
    });
}

}  // namespace zl::fakes

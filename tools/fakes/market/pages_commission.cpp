/*
 * Serves one fixed offer page and one fixed price quote, both built when set_commission_pages is
 * called and returned unchanged whatever the request says.
 */
#include "tools/fakes/market/pages_commission.hpp"

#include "tools/fakes/market/fake_market.hpp"

namespace zl::fakes {

void set_commission_pages(FakeMarket& market, std::string factors, std::string card_price) {
    const std::string offer = market.page_html(
        "Предложение",
        "<form><select name=\"method\"><option value=\"1\" data-factors=\"" + escape_html(factors) +
            "\" data-content='<span class=\"payment-title\">Карта</span><span "
            "class=\"payment-value\">1 050 ₽</span>'>Карта</option></select></form>");
    market.page("GET", "/lots/offer", [offer](const Request&) {
        return Response::text(200, offer, "text/html; charset=utf-8");
    });
    // card_price goes into the JSON unescaped, so it must hold no quotes or backslashes. The card
    // comes second, so a reader has to pick it by name or pos, not take the first method.
    const std::string quote =
        R"({"error":false,"methods":[{"name":"СБП","price":"5","unit":"₽",)"
        R"("pos":0},{"name":"Карта","price":")" +
        card_price + R"(","unit":"₽","pos":1}]})";
    market.page("POST", "/lots/calc",
                [quote](const Request&) { return Response::text(200, quote, "application/json"); });
}

}  // namespace zl::fakes

// The undercut check through the running program in browser mode, against the fake
// marketplace: the answer, the notes that end it early, and a form of another lot.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_offer_form.hpp"
#include "tools/fakes/market/pages_showcase.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Asks `dump_check` about offer 10 on three prepared sections, then again with a form naming
// another offer and with another currency in the settings. The log is cleared after sign-in, so
// the running `/lots/offerEdit` count shows which answers needed the edit form: the preview and
// the rejected form read it once each, and the three early notes leave it at 2. The steps share
// that log, the form page and the saved settings, so their order matters.
TEST_F(EndToEnd, DumpCheckPreviewsTheUndercut) {
    const std::uint64_t me = market.account().user_id;
    const fakes::ShowcaseRow rival{
        .id = 11, .seller = 21, .seller_name = "Альфа", .price = 101, .reviews = 3, .online = true};
    const fakes::ShowcaseRow own{.id = 10, .seller = me, .seller_name = "seller", .price = 109};
    fakes::set_showcase(market, 77, {rival, own});
    // Offer 10 stands here under seller 22 instead of the signed-in account, which leads to the
    // "another seller" note below.
    fakes::set_showcase(market, 78, {rival, {.id = 10, .seller = 22, .price = 109}});
    fakes::set_showcase(market, 79, {own});
    fakes::OfferFormPage form{.offer_id = "10", .node_id = "77", .price = "100", .unit = "₽"};
    fakes::set_offer_form(market, 10, form);
    start_with_fakes();
    sign_in_through_proxy();
    market.clear_log();

    auto lot = [](std::uint64_t node) {
        return Json{{"lot", {{"lotId", 10}, {"nodeId", node}, {"min", 100}, {"max", 500}}}};
    };
    const Json answer = invoke_ok("dump_check", lot(77));
    EXPECT_EQ(answer["current"], 109.0);
    EXPECT_EQ(answer["target"], 100.0);
    EXPECT_EQ(answer["competitor"], "Альфа");
    // The showcase price 109 over the form's 100 gives 1.09. A buyer price of 100 is then 100 /
    // 1.09 = 91.743 for the seller, expected as 91.75 in `receive` and 91.74 in `receiveMin`.
    EXPECT_DOUBLE_EQ(answer["markup"].get<double>(), 1.09);
    EXPECT_EQ(answer["receive"], 91.75);
    EXPECT_EQ(answer["receiveMin"], 91.74);
    EXPECT_EQ(answer["changed"], false);
    EXPECT_EQ(answer["note"], "Цена станет 100 ₽");
    EXPECT_EQ(market.count("/lots/offerEdit"), 1u);

    form.offer_id = "12";
    // The page still answers for offer 10 but now carries id 12, so the form is read (count 2) and
    // then rejected.
    fakes::set_offer_form(market, 10, form);
    const Reply other_form = invoke("dump_check", lot(77).dump());
    EXPECT_NE(other_form.status, 200u);
    EXPECT_EQ(other_form.json()["kind"], "rejected");
    EXPECT_EQ(other_form.json()["message"], "Zuvelo открыл форму другого лота");
    EXPECT_EQ(market.count("/lots/offerEdit"), 2u);

    const Json foreign = invoke_ok("dump_check", lot(78));
    EXPECT_EQ(foreign["current"], nullptr);
    EXPECT_EQ(foreign["note"], "Этот лот принадлежит другому продавцу");

    const Json alone = invoke_ok("dump_check", lot(79));
    EXPECT_EQ(alone["target"], nullptr);
    EXPECT_EQ(alone["competitors"], 0);
    EXPECT_EQ(alone["note"], "Подходящих конкурентов нет, цена остаётся");
    EXPECT_EQ(market.count("/lots/offerEdit"), 2u);

    Json settings = invoke_ok("settings_get");
    settings["dump"]["currency"] = "$";
    ASSERT_EQ(invoke("settings_save", Json{{"settings", settings}}.dump()).status, 200u);
    const Json dollars = invoke_ok("dump_check", lot(77));
    EXPECT_EQ(dollars["current"], 109.0);
    EXPECT_EQ(dollars["target"], nullptr);
    EXPECT_EQ(dollars["note"],
              "Суммы автодемпинга заданы в $, "
              "а Zuvelo показывает цены в ₽. "
              "Цену не трогаю, пока они не пересчитаны");
    EXPECT_EQ(market.count("/lots/offerEdit"), 2u);
}

}  // namespace
}  // namespace zl::app

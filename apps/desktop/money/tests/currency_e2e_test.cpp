// The account currency switch end to end: the seller saves priced settings (labelled with
// the account's roubles), is asked by the marketplace to confirm, confirms, and finds the
// amounts converted at the rate of the marketplace's own showcase, or left alone with a
// note when that showcase cannot be trusted.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_currency.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class CurrencyEndToEnd : public EndToEnd {
  protected:
    // What the program's server reports before the program starts.
    virtual void arrange_server() {}

    void SetUp() override {
        // 1 ₽ = 0.0111 $ on every showcase.
        desk.add_section(301, {{3011, 100}, {3012, 200}, {3013, 300}});
        desk.add_section(302, {{3021, 1000}, {3022, 2000}, {3023, 5000}});
        arrange_server();
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
        sign_in_through_proxy();
        save_priced_settings();
    }

    // Checker rules, undercut lots, a Steam price and a rental floor, all without codes.
    void save_priced_settings() {
        Json settings = invoke_ok("settings_get");
        settings["checker"]["rules"] =
            Json::array({{{"id", 1}, {"nodeId", 301}, {"minPrice", 1000}, {"maxPrice", 2000}}});
        settings["dump"]["lots"] =
            Json::array({{{"lotId", 7}, {"nodeId", 302}, {"min", 500}, {"max", 900}}});
        settings["steam"]["sections"] = Json::array({{{"nodeId", 55}, {"price", 300}}});
        settings["rent"]["repriceMin"] = 200;
        for (const char* section : {"checker", "dump", "steam"}) settings[section]["currency"] = "";
        const Json saved = invoke_ok("settings_save", {{"settings", settings}});
        for (const char* section : {"checker", "dump", "steam"}) {
            EXPECT_EQ(saved[section]["currency"], "₽") << section;
        }
    }

    Json switch_to_dollars(bool confirmed) {
        return invoke_ok("account_currency", {{"currency", "usd"}, {"confirmed", confirmed}});
    }

    // The settings the program's server holds last.
    Json uploaded() const {
        const auto bodies = server.bodies("POST", "/api/v1/cloud/settings");
        return bodies.empty() ? Json() : Json(bodies.back()["settings"]);
    }

    fakes::CurrencyDesk desk{market};
    websocket::stream<tcp::socket> events{io_};
};

TEST_F(CurrencyEndToEnd, ConfirmedSwitchConvertsTheAmountsAtTheShowcaseRate) {
    const Json asked = switch_to_dollars(false);
    EXPECT_EQ(asked,
              (Json{{"state", "confirm"},
                    {"title", "Смена валюты аккаунта"},
                    {"text", "Цены всех ваших предложений будут пересчитаны. Продолжить?"}}));
    EXPECT_EQ(desk.currency(), "rub");

    const Json done = switch_to_dollars(true);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["profile"]["currency"], "$");
    EXPECT_EQ(done["profile"]["balance"], "13,70 $");
    EXPECT_EQ(done["converted"]["from"], "₽");
    EXPECT_EQ(done["converted"]["to"], "$");
    EXPECT_NEAR(done["converted"]["rate"].get<double>(), 0.0111, 1e-9);
    EXPECT_TRUE(done["note"].is_null());
    EXPECT_EQ(desk.currency(), "usd");

    const Json settings = invoke_ok("settings_get");
    EXPECT_EQ(settings["checker"]["rules"][0]["minPrice"], 11.1);
    EXPECT_EQ(settings["checker"]["rules"][0]["maxPrice"], 22.2);
    EXPECT_EQ(settings["dump"]["lots"][0]["min"], 5.55);
    EXPECT_EQ(settings["dump"]["lots"][0]["max"], 9.99);
    EXPECT_EQ(settings["steam"]["sections"][0]["price"], 3.33);
    EXPECT_EQ(settings["rent"]["repriceMin"], 2.22);
    for (const char* section : {"checker", "dump", "steam"}) {
        EXPECT_EQ(settings[section]["currency"], "$") << section;
    }
    const Json announced = wait_event(events, "settings-updated", [](const Json& payload) {
        return payload["checker"]["currency"] == "$";
    });
    EXPECT_EQ(announced["rent"]["repriceMin"], 2.22);
    EXPECT_EQ(uploaded()["checker"]["currency"], "$");
    EXPECT_EQ(uploaded()["checker"]["rules"][0]["minPrice"], 11.1);
}

TEST_F(CurrencyEndToEnd, DisagreeingShowcaseLeavesTheAmountsAndClearsTheRentalFloor) {
    desk.set_disagreeing(true);
    EXPECT_EQ(switch_to_dollars(false)["state"], "confirm");
    const Json done = switch_to_dollars(true);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["profile"]["currency"], "$");
    EXPECT_TRUE(done["converted"].is_null());
    EXPECT_EQ(done["note"],
              "Не удалось точно узнать курс Zuvelo. Суммы в чекере и автодемпинге остались в "
              "₽, "
              "поэтому они ничего не покупают и не меняют цены. Пересчитайте их вручную. "
              "Минимальную цену аренды сбросил, задайте её заново в новой валюте");

    const Json settings = invoke_ok("settings_get");
    EXPECT_EQ(settings["checker"]["rules"][0]["minPrice"], 1000.0);
    EXPECT_EQ(settings["dump"]["lots"][0]["max"], 900.0);
    EXPECT_EQ(settings["rent"]["repriceMin"], 0.0);
    EXPECT_EQ(settings["checker"]["currency"], "₽");
    EXPECT_EQ(uploaded()["rent"]["repriceMin"], 0.0);
}

// A server that cannot yet guard the checker and the undercut during a switch.
class OutdatedServerCurrencyEndToEnd : public CurrencyEndToEnd {
  protected:
    void arrange_server() override {
        Json overview = server.overview();
        overview["status"]["cloud"]["features"] = Json::array({"sheets"});
        server.set_overview(std::move(overview));
    }
};

TEST_F(OutdatedServerCurrencyEndToEnd, SwitchIsRefusedBeforeTheMarketplaceIsAsked) {
    // The overview is in once the interface is told to reread the journal.
    wait_event(events, "automation-journal");
    market.clear_log();
    const Reply refused =
        invoke("account_currency", Json{{"currency", "usd"}, {"confirmed", true}}.dump());
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(refused.json()["kind"], "unavailable");
    EXPECT_EQ(refused.json()["message"],
              "Сначала нужно обновить сервер: на нём пока нет защиты чекера и автодемпинга при "
              "смене валюты");
    EXPECT_TRUE(market.log().empty());
    EXPECT_EQ(desk.currency(), "rub");
}

}  // namespace
}  // namespace zl::app

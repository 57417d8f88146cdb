// Copying another lot and re-listing a purchase end to end: the program in browser mode,
// signed in to the fake marketplace, with the fake image host as the marketplace's.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_resale.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Drives the whole program through its commands. SetUp serves the resale pages, starts the
// program, saves the proxy and signs in, in that order, so a test body begins with a working
// session.
class ResaleEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        // The pages carry full links to two pictures on host_, so the host has to be up already.
        // As a member it is built before SetUp runs.
        fakes::serve_resale_pages(market,
                                  {.images = {host_.url("img/a.jpg"), host_.url("img/b.png")}});
        start_with_fakes({{"ZUVELO_STATIC_URL", host_.base_url()}});
        const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
        ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs without
        // a session.
        const Reply signed_in =
            invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
        ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    }

    fakes::FakeImageHost host_;
};

TEST_F(ResaleEndToEnd, CopyAnOfferThenResellAPurchase) {
    const Json copied =
        invoke_ok("lots_borrow", {{"link", market.base_url() + "lots/offer?id=4242"}});
    // Comparing the dumped text fixes the order of the pairs as well as their values. The two
    // pictures are uploaded separately and get the same number from the fake, hence "12345,12345".
    EXPECT_EQ(copied["values"].dump(),
              R"([["fields[server]","1"],["fields[summary][ru]","Золото 100к"],)"
              R"(["fields[desc][ru]","Быстро"],["fields[images]","12345,12345"]])");
    EXPECT_EQ(copied["images"].size(), 2u);
    EXPECT_EQ(copied["matched"].back(), "Картинки (2)");
    EXPECT_EQ(host_.count("img/a.jpg"), 1u);

    const Reply currency = invoke("lots_borrow", Json{{"link", "https://x/chips/?id=5"}}.dump());
    EXPECT_NE(currency.body.find("Это лот валюты"), std::string::npos) << currency.body;

    const Json purchases = invoke_ok("purchases_list");
    // Fatal, because the next lines index the first purchase.
    ASSERT_FALSE(purchases.empty());
    const std::string order = purchases[0]["id"];
    EXPECT_TRUE(purchases[0]["resold"].is_null());

    const Json source = invoke_ok("resale_source", {{"order", order}});
    EXPECT_EQ(source["secrets"].size(), 2u);
    EXPECT_EQ(source["paid"], 250.0);
    EXPECT_EQ(source["seller"], "Продавец");
    EXPECT_FALSE(source["values"].empty());

    invoke_ok("resale_mark", {{"order", order}, {"lotId", 77}, {"title", "Мой лот"}});
    const Json again = invoke_ok("purchases_list");
    EXPECT_EQ(again[0]["resold"]["lotId"], 77);
    EXPECT_EQ(again[0]["resold"]["title"], "Мой лот");
}

// Outsized marks are refused before the file is touched, and a refused 20 MB call leaves
// the other commands as quick as before.
TEST_F(ResaleEndToEnd, OutsizedMarksAreRefusedAndTheFileStaysSmall) {
    // An accepted mark comes first, so the file exists and holds something to compare with.
    invoke_ok("resale_mark", {{"order", "ABCD1234"}, {"lotId", 1}, {"title", "Лот"}});
    const std::string before = testing::read_file(data() / "resale.json");
    const std::string huge(20 * 1000 * 1000, 'x');
    // Each case makes one argument huge and keeps the others valid, so the message can only come
    // from that argument.
    const struct {
        const char* what;
        Json args;
        const char* message;
    } cases[] = {
        {"order",
         {{"order", "#" + huge}, {"lotId", 2}, {"title", "Лот"}},
         "Ссылка на заказ слишком длинная: не больше 200 символов"},
        {"title",
         {{"order", "ABCD5678"}, {"lotId", 2}, {"title", huge}},
         "Название лота слишком длинное: не больше 300 символов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply refused = invoke("resale_mark", c.args.dump());
        EXPECT_EQ(refused.status, 400u);
        // The whole body is compared, so the huge text cannot be echoed back in it.
        EXPECT_EQ(refused.json(), (Json{{"kind", "invalid"}, {"message", c.message}}));
        EXPECT_EQ(invoke("settings_get").status, 200u);
    }
    // Equal bytes show that neither refused mark was added and the first one survived.
    EXPECT_EQ(testing::read_file(data() / "resale.json"), before);
}

}  // namespace
}  // namespace zl::app

// The seller's lots end to end: the program in browser mode, signed in to the fake
// marketplace, lists, caches and raises lots, and finds its cached lots again after a
// restart; it edits, saves and deletes lots and forwards their visibility to its server.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_lots.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

std::string trade(std::uint64_t node) {
    return "/lots/" + std::to_string(node) + "/trade";
}

// The session must outlive a restart, so it is kept in the run's throwaway keyring.
class LotsEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (!ready()) return;
        lots_.put_section({12, "Аккаунты", 101, offers(100, 2)});
        lots_.put_section({34, "Предметы", 102, offers(200, 1)});
        lots_.put_section({900, "Свой раздел", 555, offers(300, 1)});
        start_program();
    }

    void start_program() {
        start_with_store();
        ASSERT_EQ(open_events(events_, "/events?token=" + token_, origin_), 101u);
    }

    static std::vector<fakes::FakeOffer> offers(std::uint64_t first, std::size_t count) {
        std::vector<fakes::FakeOffer> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back({first + i, "Лот " + std::to_string(first + i), 10.0 * (i + 1)});
        }
        return out;
    }

    // The lots events of one listing, up to its last progress.
    std::vector<Json> listing_events() {
        std::vector<Json> seen;
        for (;;) {
            Json event = next_event(events_);
            if (!event.value("event", "").starts_with("lots-")) continue;
            seen.push_back(event);
            if (event["event"] == "lots-progress" && event["payload"]["stage"] == "done") {
                return seen;
            }
        }
    }

    std::vector<std::string> trade_reads() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path.ends_with("/trade")) out.push_back(request.path);
        }
        return out;
    }

    fakes::FakeLotStore lots_{market};
    websocket::stream<tcp::socket> events_{io_};
};

TEST_F(LotsEndToEnd, ListingCachingRaisingAndTheCatalogue) {
    // The marketplace only through the account's proxy: the proxy first, then the key.
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);
    const Reply signed_in =
        invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    market.clear_log();

    // The first listing reads the profile, then every section.
    const Json first = invoke_ok("lots_list");
    const auto events = listing_events();
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"lots-progress", "lots-partial", "lots-section",
                                               "lots-progress", "lots-section", "lots-progress",
                                               "lots-section", "lots-progress", "lots-progress"}));
    EXPECT_EQ(events[0]["payload"]["stage"], "profile");
    ASSERT_EQ(first["sections"].size(), 3u);
    EXPECT_EQ(first["sections"][2]["name"], "Свой раздел");
    EXPECT_EQ(first["lots"].size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(data() / "lots-cache.json"));
    EXPECT_EQ(testing::read_file(data() / "lots.json"), R"({"sections":[12,34,900]})");

    // One price changes: only its section is read again.
    lots_.set_price(200, 42.5);
    market.clear_log();
    const Json second = invoke_ok("lots_list", Json{{"full", false}});
    listing_events();
    EXPECT_EQ(trade_reads(), std::vector<std::string>{trade(34)});
    EXPECT_EQ(second["lots"][2]["price"], 42.5);
    EXPECT_EQ(invoke_ok("lots_cached"), second);

    // Raising by hand, and a refusal that names the wait.
    // Bodies as the program wrote them, keys in their order.
    const Reply raised = invoke("lots_raise", Json{{"gameId", 101}, {"nodeIds", {12, 34}}}.dump());
    EXPECT_EQ(raised.body, R"({"raised":true,"wait":null,"message":"Предложения подняты"})");
    EXPECT_NE(invoke_ok("automation_journal").dump().find("Лоты подняты вручную"),
              std::string::npos);
    lots_.answer_raise(fakes::Response::text(200, R"({"msg":"Подождите 5 минут.","error":1})",
                                             "application/json"));
    const Reply early = invoke("lots_raise", Json{{"gameId", 101}, {"nodeIds", {12}}}.dump());
    EXPECT_EQ(early.body, R"({"raised":false,"wait":300,"message":"Подождите 5 минут."})");

    const Json catalogue = invoke_ok("zuvelo_catalog");
    ASSERT_TRUE(catalogue.is_array());
    ASSERT_FALSE(catalogue.empty());
    EXPECT_EQ(catalogue[0]["nodeId"], 12);

    // The marketplace asks to wait on a section: the program waits 5 s and reads it again.
    lots_.set_price(100, 11);
    market.fail_next(fakes::MarketFault::RateLimit, 1, trade(12));
    market.clear_log();
    const Json third = invoke_ok("lots_list");
    bool waited = false;
    for (const auto& event : listing_events()) {
        if (event["event"] == "lots-wait") {
            EXPECT_EQ(event["payload"], 5);
            waited = true;
        }
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(trade_reads(), (std::vector<std::string>{trade(12), trade(12)}));
    EXPECT_EQ(third["sections"][0]["scanned"], true);
    EXPECT_EQ(third["lots"][0]["price"], 11);

    // After a restart the stored session names the cache, before and after it is restored.
    ASSERT_EQ(launcher_->terminate(), 0);
    start_program();
    EXPECT_EQ(invoke_ok("lots_cached"), third);
    const Reply restored = invoke("auth_restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_NE(restored.body, "null");
    EXPECT_EQ(invoke_ok("lots_cached"), third);
}

}  // namespace
}  // namespace zl::app

namespace zl::app {
namespace {

using namespace browser_test;

// The lot editor's commands in browser mode: the program signed in to the fake
// marketplace, whose offer store it edits, and connected to the fake program server.
class LotEditorEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        fakes::FakeSection accounts{12, "Аккаунты", 101, {}};
        accounts.offers = {{100, "Лот 100", 10}, {101, "Лот 101", 20}};
        accounts.rivals = {{7002, 778, 15}};
        lots_.put_section(std::move(accounts));
        lots_.put_section({34, "Предметы", 102, {{200, "Лот 200", 30}}});
        start_with_fakes();
        ASSERT_EQ(open_events(events_, "/events?token=" + token_, origin_), 101u);
    }

    // The form of the editor's answer with some values set.
    static Json with(Json editor, const std::map<std::string, std::string>& set) {
        Json values = editor["values"];
        for (auto& pair : values) {
            if (const auto found = set.find(pair[0]); found != set.end()) pair[1] = found->second;
        }
        return values;
    }

    std::string journal() { return invoke_ok("automation_journal").dump(); }

    std::vector<std::string> trade_reads() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path.ends_with("/trade")) out.push_back(request.path);
        }
        return out;
    }

    Reply upload(const std::string& bytes, const std::string& type) {
        return request(http::verb::post, "/ipc/lots_upload_image", bytes,
                       {{"Authorization", "Bearer " + token_},
                        {"Origin", origin_},
                        {"Content-Type", "application/octet-stream"},
                        {"x-file-type", type}});
    }

    // An upload announced as `size` bytes, of which only the head is sent.
    Reply announce_upload(std::size_t size) {
        beast::tcp_stream stream(connect());
        http::request<http::empty_body> req{http::verb::post, "/ipc/lots_upload_image", 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        req.set(http::field::authorization, "Bearer " + token_);
        req.set(http::field::origin, origin_);
        req.set(http::field::content_type, "application/octet-stream");
        req.set("x-file-type", "image/png");
        req.content_length(size);
        http::request_serializer<http::empty_body> head{req};
        http::write_header(stream, head);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return Reply{res.result_int(), res.body()};
    }

    fakes::FakeLotStore lots_{market};
    websocket::stream<tcp::socket> events_{io_};
};

// An image past what the program reads at all is refused with the upload's own words, and
// the next upload goes as usual.
TEST_F(LotEditorEndToEnd, AnImageFarPastTheLimitGetsTheUploadsRefusal) {
    sign_in_through_proxy();
    const Reply refused = announce_upload(std::size_t{22} << 20);
    EXPECT_EQ(refused.status, 413u);
    EXPECT_EQ(refused.json(), (Json{{"kind", "invalid"}, {"message", "Картинка больше 20 МБ"}}));
    const Reply uploaded = upload(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    EXPECT_EQ(uploaded.status, 200u) << uploaded.body;
}

// A bulk percentage on the program: half cents go up on the decimal digits, and a price
// that comes to nothing is refused with nothing saved.
TEST_F(LotEditorEndToEnd, BulkPercentRoundsOnTheDecimalDigits) {
    sign_in_through_proxy();
    invoke_ok("lots_list");
    lots_.set_price(100, 2.15);
    lots_.set_price(101, 1.1);
    const auto bulk = [&](double percent) {
        return invoke_ok(
            "lots_bulk",
            {{"items", Json::array({{{"id", 100}}, {{"id", 101}}})},
             {"action", {{"type", "price"}, {"mode", "percent"}, {"value", percent}}}});
    };
    const Json raised = bulk(10);
    ASSERT_EQ(raised["results"].size(), 2u) << raised.dump();
    EXPECT_EQ(raised["results"][0]["ok"], true) << raised.dump();
    // 2.365 on paper, just below it in binary.
    EXPECT_EQ(lots_.find_offer(100)->price, 2.37);
    EXPECT_EQ(lots_.find_offer(101)->price, 1.21) << raised.dump();

    market.clear_log();
    const Json emptied = bulk(-100);
    ASSERT_EQ(emptied["results"].size(), 2u) << emptied.dump();
    for (const auto& row : emptied["results"]) {
        EXPECT_EQ(row["ok"], false);
        EXPECT_EQ(row["message"], "Цена получилась нулевой или отрицательной");
    }
    EXPECT_EQ(lots_.find_offer(100)->price, 2.37);
    for (const auto& request : market.log()) {
        EXPECT_NE(request.method, "POST") << request.target;
    }
}

TEST_F(LotEditorEndToEnd, EditSaveUploadPriceDeleteRefreshAndHide) {
    sign_in_through_proxy();
    invoke_ok("lots_list");

    // A new price and title for an existing lot.
    const Json editor = invoke_ok("lots_editor", {{"offerId", 100}});
    EXPECT_EQ(editor["nodeId"], 12);
    const Json saved = invoke_ok(
        "lots_save",
        {{"values", with(editor, {{"price", "55.5"}, {"fields[summary][ru]", "Новое имя"}})}});
    EXPECT_EQ(saved.dump(), R"({"done":true,"error":null,"errors":[]})");
    ASSERT_TRUE(lots_.find_offer(100));
    EXPECT_EQ(lots_.find_offer(100)->price, 55.5);
    EXPECT_NE(journal().find("Сохранён лот «Новое имя»"), std::string::npos);

    // A new lot, then one without a price.
    const Json blank = invoke_ok("lots_editor", {{"nodeId", 12}});
    EXPECT_EQ(blank["offerId"], 0);
    const Json created = invoke_ok(
        "lots_save", {{"values", with(blank, {{"price", "7"}, {"fields[summary][ru]", "Новый"}})}});
    EXPECT_EQ(created["done"], true);
    EXPECT_NE(journal().find("Создан лот «Новый»"), std::string::npos);
    const std::string before = journal();
    const Json refused = invoke_ok("lots_save", {{"values", with(blank, {{"price", ""}})}});
    EXPECT_EQ(refused.dump(), R"({"done":false,"error":null,"errors":[["price","Укажите цену"]]})");
    EXPECT_EQ(journal(), before);

    // An image and the price per payment method.
    const Reply uploaded = upload(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    EXPECT_EQ(uploaded.status, 200u);
    EXPECT_EQ(uploaded.body, "\"12345\"");
    const Json quote = invoke_ok("lots_calc", {{"nodeId", 12}, {"price", 100}});
    ASSERT_EQ(quote.size(), 2u);
    EXPECT_EQ(quote[0]["name"], "СБП");
    EXPECT_EQ(quote[1]["name"], "Карта");
    market.clear_log();
    const Json methods = invoke_ok("lots_methods", {{"nodeId", 12}});
    EXPECT_EQ(methods, invoke_ok("lots_methods", {{"nodeId", 12}}));
    EXPECT_EQ(methods[0]["name"], "Карта");
    EXPECT_EQ(market.count("/lots/offer"), 1u);
    EXPECT_EQ(market.count("/lots/12/"), 1u);

    // Deleting a lot bound to a rental unbinds it.
    Json settings = invoke_ok("settings_get");
    settings["rent"]["lots"] = Json::array({Json{{"lotId", 101},
                                                 {"nodeId", 12},
                                                 {"title", "Аренда"},
                                                 {"productId", 5},
                                                 {"product", "Игра"},
                                                 {"hours", 3}}});
    ASSERT_EQ(invoke_ok("settings_save", {{"settings", settings}})["rent"]["lots"].size(), 1u);
    wait_event(events_, "settings-updated");
    const Json deleted = invoke_ok("lots_delete", {{"offerId", 101}});
    EXPECT_EQ(deleted["done"], true);
    EXPECT_FALSE(lots_.find_offer(101));
    const Json announced = wait_event(events_, "settings-updated");
    EXPECT_TRUE(announced["rent"]["lots"].empty());
    EXPECT_TRUE(Json::parse(testing::read_file(data() / "settings.json"))["rent"]["lots"].empty());
    EXPECT_NE(journal().find("Удалённые лоты отвязаны от плагинов"), std::string::npos);
    EXPECT_NE(journal().find("Удалён лот «Лот 101»"), std::string::npos);

    // One cached section read again.
    lots_.set_price(200, 33);
    market.clear_log();
    const Json section = invoke_ok("lots_section", {{"nodeId", 34}});
    EXPECT_EQ(section[0]["price"], 33);
    EXPECT_EQ(trade_reads(), std::vector<std::string>{"/lots/34/trade"});
    const Json listing = invoke_ok("lots_cached");
    bool cached = false;
    for (const auto& lot : listing["lots"]) {
        if (lot["id"] == 200) cached = lot["price"] == 33;
    }
    EXPECT_TRUE(cached);

    // Hiding every lot is the server's business.
    const Reply hidden = invoke("lots_hide_all", Json{{"hidden", true}}.dump());
    EXPECT_EQ(hidden.status, 200u);
    EXPECT_EQ(hidden.body, R"({"hidden":true})");
    const auto posts = server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), (Json{{"name", "lots.hide_all"}, {"args", {{"hidden", true}}}}));
    EXPECT_TRUE(server.lots_hidden());
}

}  // namespace
}  // namespace zl::app

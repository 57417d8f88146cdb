// Copying another lot, the purchases list, resale marks and the resale source.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/journal/notices.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "tools/fakes/market/pages_resale.hpp"
#include "zuvelo/borrow.hpp"
#include "zuvelo/resale.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::ErrorKind;
using testing::LotsHarness;

using testing::json_answer;

// Checks how a lot is copied from another seller, how a purchase is prepared for resale, and how
// the marks of resold purchases are stored. Tests call start first, which points the image address
// at a fake host, serves the copy and resale pages and signs in; only then do they run a command.
// Later calls may replace single pages or the calculator's answer. Cached pages matter throughout:
// tests move the virtual clock past a cache's lifetime when they want a new read. The marks live
// in one file in the data folder, which some tests read or damage directly.
std::vector<std::string> strings(const JsonValue& array) {
    std::vector<std::string> out;
    for (const auto& item : array) out.push_back(item.get<std::string>());
    return out;
}

// The harness with the marketplace's image host and the copy and resale pages.
struct Resale : ::testing::Test {
    // Runs once per test, with the pages it needs. It is not part of SetUp because the pages
    // differ, and because one test first checks a refusal without a session.
    void start(fakes::FakeResalePages pages) {
        // Images are fetched only from this address, so it has to be the fake host before a lot is
        // copied.
        market::set_static_base_address(*market::parse_url(host.base_url()));
        fakes::serve_resale_pages(h.market, pages);
        // A dollar method at 1000 makes the seller's price the buyer's price.
        answer_calc(R"([{"name":"USDT","price":"1000","unit":"$","pos":0},)"
                    R"({"name":"USDT+","price":"1100","unit":"$","pos":1},)"
                    R"({"name":"Карта","price":"900","unit":"₽","pos":2}])");
        h.sign_in();
    }
    void answer_calc(std::string methods) {
        // Setting the page again replaces the earlier answer, which lets a test change the methods
        // between two calls. The text is captured by value because the handler outlives this call.
        h.market.page("POST", "/lots/calc", [methods](const fakes::Request&) {
            return json_answer(R"({"error":false,"methods":)" + methods + "}");
        });
    }
    std::string offer_link() const { return h.market.base_url() + "lots/offer?id=4242"; }
    CommandResult borrow(std::string link) { return h.call("lots_borrow", {{"link", link}}); }
    std::size_t count(std::string_view path) const { return h.market.count(path); }
    std::filesystem::path resale_file() {
        return h.app().folders().data / std::string(market::resale_file_name);
    }

    // What the seller has been told about files set aside so far.
    std::vector<std::string> bad_file_reports() {
        // Reports are read in one of two places. Once the notice feed exists, its list is the full
        // record. Until then the app holds them, and taking them hands them over, so they are
        // gathered in held_reports_ and a later call still counts the earlier ones.
        if (auto feed = h.app().states().get<NoticeState>()) {
            std::vector<std::string> out;
            for (const Notice& notice : feed->list()) out.push_back(notice.body);
            return out;
        }
        for (auto& text : h.app().take_bad_file_reports()) held_reports_.push_back(std::move(text));
        return held_reports_;
    }
    std::vector<std::string> held_reports_;

    LotsHarness h;
    fakes::FakeImageHost host;
};

TEST_F(Resale, BorrowCopiesParametersTextsPriceAndImages) {
    // Of the four images, a.jpg and b.png load. One is broken, and one lies on the marketplace's
    // own address instead of the image host. That makes two copied and two reported as not loaded.
    start({.images = {host.url("img/a.jpg"), host.url("img/broken.jpg"),
                      h.market.base_url() + "img/a.jpg", host.url("img/b.png")}});
    const auto got = borrow(offer_link());
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ((*got)["nodeId"], 210);
    // The game is left null while the section is still named.
    EXPECT_TRUE((*got)["gameId"].is_null());
    EXPECT_TRUE((*got)["game"].is_null());
    EXPECT_EQ((*got)["section"], "Золото");
    // The fake upload gives the same id to every image, hence 12345 twice. The two ids are joined
    // by a comma in a single field.
    EXPECT_EQ(
        (*got)["values"].dump(),
        R"([["fields[server]","1"],["fields[summary][ru]","Золото 100к"],)"
        R"(["fields[desc][ru]","Быстро"],["price","12.5"],["fields[images]","12345,12345"]])");
    EXPECT_EQ(strings((*got)["matched"]),
              (std::vector<std::string>{"Сервер", "Название", "Описание", "Цена", "Картинки (2)"}));
    // "Наличие" and the text rows never count as left over.
    EXPECT_EQ(strings((*got)["skipped"]),
              (std::vector<std::string>{"Платформа", "картинки (2 не загрузились)"}));
    const auto link = host.url("img/a.jpg");
    // The preview links point to the original image; only the id comes from the upload.
    EXPECT_EQ((*got)["images"][0].dump(),
              R"({"id":"12345","thumb":")" + link + R"(","full":")" + link + R"("})");
    EXPECT_EQ((*got)["images"].size(), 2u);
    EXPECT_EQ(count("/file/addOfferImage"), 2u);
    // No English fields in the form: no English page asked for.
    EXPECT_EQ(count("/en/lots/offer"), 0u);
    // The image on the marketplace's own address was not even asked for: it is turned down by its
    // address, not by a failed download.
    EXPECT_EQ(count("/img/a.jpg"), 0u);
}

TEST_F(Resale, BorrowTakesEnglishTextsOnlyWhenTheFormHasThem) {
    start({.english_fields = true});
    // A bare lot number works as well as a full link.
    auto got = borrow("4242");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ((*got)["values"].dump(),
              R"([["fields[server]","1"],["fields[summary][ru]","Золото 100к"],)"
              R"(["fields[desc][ru]","Быстро"],["fields[summary][en]","Gold 100k"],)"
              R"(["fields[desc][en]","Fast"],["price","12.5"]])");
    // Both English fields together count as one matched entry.
    EXPECT_EQ(strings((*got)["matched"]),
              (std::vector<std::string>{"Сервер", "Название", "Описание", "Текст на английском",
                                        "Цена"}));
    const auto english = h.market.log();
    const auto asked = std::find_if(english.begin(), english.end(), [](const auto& request) {
        return request.path == "/en/lots/offer";
    });
    // Asserted before use, because the iterator is dereferenced right below.
    ASSERT_NE(asked, english.end());
    EXPECT_EQ(asked->header("Accept-Language"), "en-US,en;q=0.9");
    // The cookie-less client: the English page carries no session.
    EXPECT_FALSE(asked->cookie("golden_key"));
}

TEST_F(Resale, BorrowGoesOnQuietlyWhenTheEnglishPageFails) {
    start({.english_broken = true, .english_fields = true});
    auto got = borrow("4242");
    ASSERT_TRUE(got.ok()) << got.error().message;
    // Asked once and not again. The copy still succeeds, and the missing English text is named
    // neither as matched nor as skipped.
    EXPECT_EQ(count("/en/lots/offer"), 1u);
    EXPECT_EQ(strings((*got)["matched"]),
              (std::vector<std::string>{"Сервер", "Название", "Описание", "Цена"}));
    EXPECT_EQ(strings((*got)["skipped"]), std::vector<std::string>{"Платформа"});
}

TEST_F(Resale, BorrowConvertsThePriceThroughTheCheapestMethodOfItsCurrency) {
    struct Case {
        std::string offer_price;
        std::string methods;
        std::optional<std::string> price;  // none: "Цена" skipped
    };
    // The price is the offer's price times 1000, divided by the price of the cheapest method in
    // the same currency. For 13,5 $ that method is B at 1050, not A: 13.5 * 1000 / 1050 = 12.857,
    // rounded to 12.86. The last two rows leave no usable divisor, one for want of a dollar method
    // and one because its price is 0, so the price is skipped.
    const std::vector<Case> cases = {
        {"100 $", R"([{"name":"A","price":"1000","unit":"$","pos":0}])", "100"},
        {"13,5 $",
         R"([{"name":"A","price":"1100","unit":"$","pos":0},{"name":"B","price":"1050","unit":"$","pos":1}])",
         "12.86"},
        {"12,5 $", R"([{"name":"A","price":"900","unit":"₽","pos":0}])", std::nullopt},
        {"12,5 $", R"([{"name":"A","price":"0","unit":"$","pos":0}])", std::nullopt},
    };
    start({});
    for (const auto& c : cases) {
        // Serves the pages again with this row's price and otherwise default settings.
        fakes::serve_resale_pages(h.market, {.price = c.offer_price});
        answer_calc(c.methods);
        const auto got = borrow("4242");
        ASSERT_TRUE(got.ok()) << got.error().message;
        const auto values = (*got)["values"].dump();
        const auto skipped = strings((*got)["skipped"]);
        // The price must be in exactly one place, either among the values or in the skipped list.
        // The branches below check both sides, so it cannot vanish without the seller being told.
        const bool price_skipped =
            std::find(skipped.begin(), skipped.end(), "Цена") != skipped.end();
        if (c.price) {
            EXPECT_NE(values.find(R"(["price",")" + *c.price + R"("])"), std::string::npos)
                << c.offer_price << " " << values;
            EXPECT_FALSE(price_skipped);
        } else {
            EXPECT_EQ(values.find("\"price\""), std::string::npos) << values;
            EXPECT_TRUE(price_skipped) << c.methods;
        }
    }
    // An offer without a price asks no calculator and records nothing.
    fakes::serve_resale_pages(h.market, {.price = ""});
    h.market.clear_log();
    const auto got = borrow("4242");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(count("/lots/calc"), 0u);
    EXPECT_EQ(strings((*got)["skipped"]), std::vector<std::string>{"Платформа"});
}

TEST_F(Resale, BorrowHandlesTheFirstTenImages) {
    std::vector<std::string> links;
    // Twelve good images, two over the limit, so that only the limit can keep the last two out.
    for (int i = 1; i <= 12; ++i) {
        const std::string path = "/img/" + std::to_string(i) + ".jpg";
        host.server().route("GET", path, fakes::Response::text(200, "JPEG", "image/jpeg"));
        // The route needs the leading slash, while the host's url is built from a path without it.
        links.push_back(host.url(path.substr(1)));
    }
    start({.images = links});
    const auto got = borrow("4242");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ((*got)["images"].size(), 10u);
    // The extra images are not downloaded at all, instead of being fetched and then thrown away.
    EXPECT_EQ(host.count("img/11.jpg") + host.count("img/12.jpg"), 0u);
    EXPECT_EQ(host.count("img/10.jpg"), 1u);
    EXPECT_EQ(count("/file/addOfferImage"), 10u);
    const auto matched = strings((*got)["matched"]);
    EXPECT_EQ(matched.back(), "Картинки (10)");
}

TEST_F(Resale, BorrowRefusesCurrencyAndUnreadableLinksBeforeAnyRequest) {
    start({});
    struct Case {
        std::string link;
        std::string message;
    };
    // The first link is a currency offer, which has no parameters to copy; the second has the
    // right form but no number. The example in the second message uses the address currently set
    // for the marketplace, so the expected text is built from it too.
    const std::vector<Case> cases = {
        {"https://zuvelo.com/chips/offer?id=5",
         "Это лот валюты. Параметры можно переносить только с обычных лотов"},
        {"https://zuvelo.com/lots/offer?id=", "Вставьте ссылку на лот Zuvelo, например " +
                                                  market::market_base_address().host +
                                                  "/lots/offer?id=123"},
    };
    for (const auto& c : cases) {
        // Signing in has already filled the log. Clearing it for each link makes an empty log mean
        // that the link alone decided.
        h.market.clear_log();
        const auto got = borrow(c.link);
        ASSERT_FALSE(got.ok()) << c.link;
        EXPECT_EQ(got.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(got.error().message, c.message);
        EXPECT_TRUE(h.market.log().empty()) << c.link;
    }
}

TEST_F(Resale, SourceOfAnOrderWithGoods) {
    start({});
    // The order number is accepted with a hash and in lower case; the answer carries it as
    // QWERTY12.
    const auto got = h.call("resale_source", {{"order", "#qwerty12"}});
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ((*got)["order"], "QWERTY12");
    EXPECT_EQ((*got)["offerId"], 4242);
    EXPECT_EQ((*got)["nodeId"], 12);
    EXPECT_FALSE((*got)["gameId"].is_null());
    EXPECT_EQ((*got)["values"].dump(),
              R"([["fields[server]","2"],["fields[summary][ru]","Мой аккаунт"],)"
              R"(["fields[desc][ru]","Уровень 80"]])");
    EXPECT_EQ(strings((*got)["matched"]), std::vector<std::string>{"Сервер"});
    // The delivered goods are split into one entry per line item, ready to be sold on.
    EXPECT_EQ(strings((*got)["secrets"]), (std::vector<std::string>{"login:pass", "mail:code"}));
    EXPECT_EQ((*got)["autoDelivery"], true);
    EXPECT_EQ((*got)["paid"], 250.0);
    EXPECT_EQ((*got)["seller"], "Продавец");
    EXPECT_EQ((*got)["sellerId"], fakes::fake_resale_seller);
    // Goods were found, so the chat is not needed and its history is not asked for.
    EXPECT_TRUE((*got)["messages"].empty());
    EXPECT_EQ(count("/chat/history"), 0u);

    // A second call within 10 s reads the order page from the cache.
    h.clock().advance(5s);
    ASSERT_TRUE(h.call("resale_source", {{"order", "QWERTY12"}}).ok());
    EXPECT_EQ(count("/orders/QWERTY12/"), 1u);
}

TEST_F(Resale, SourceWithoutGoodsTakesTheSellersLastMessages) {
    start({});
    const auto got = h.call("resale_source", {{"order", "NOGOODS1"}});
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::vector<std::string> want;
    // Messages 9 to 20 are the last twelve, oldest first.
    for (int i = 9; i <= 20; ++i) want.push_back("Сообщение " + std::to_string(i));
    EXPECT_EQ(strings((*got)["messages"]), want);
    // The chat's name holds both user ids with the smaller one first, whoever is the buyer, so the
    // expected name is put together with min and max.
    const auto low = std::min(h.market.account().user_id, fakes::fake_resale_seller);
    const auto high = std::max(h.market.account().user_id, fakes::fake_resale_seller);
    const auto chats = h.targets("/chat/history");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_NE(chats[0].find("node=users-" + std::to_string(low) + "-" + std::to_string(high)),
              std::string::npos);
    EXPECT_EQ((*got)["paid"], 99.5);
}

TEST_F(Resale, SourceFollowsTheNewOfferForm) {
    struct Case {
        fakes::FakeResalePages pages;
        std::string title_field;
        bool auto_delivery;
        bool paid;
    };
    // Each row changes one thing on the served pages. The title goes into the name field when the
    // form has that instead of a summary. Automatic delivery needs both goods in the order and
    // support for it in the form, so losing either turns it off. When the order's data cannot be
    // had, only the paid amount is lost.
    const std::vector<Case> cases = {
        {{.name_not_summary = true}, "fields[name][ru]", true, true},
        {{.secrets = false}, "fields[summary][ru]", false, true},
        {{.auto_delivery = false}, "fields[summary][ru]", false, true},
        {{.order_data_fails = true}, "fields[summary][ru]", true, false},
    };
    start({});
    for (const auto& c : cases) {
        fakes::serve_resale_pages(h.market, c.pages);
        // Eleven seconds outlast the ten for which the order page is cached, so each row is read
        // from its own pages.
        h.clock().advance(11s);
        const auto got = h.call("resale_source", {{"order", "QWERTY12"}});
        ASSERT_TRUE(got.ok()) << got.error().message;
        // The title is the second pair, after the server, and its first element is the field name.
        EXPECT_EQ((*got)["values"][1][0], c.title_field);
        EXPECT_EQ((*got)["autoDelivery"], c.auto_delivery);
        EXPECT_EQ((*got)["paid"].is_null(), !c.paid);
    }
}

TEST_F(Resale, SourceRefusals) {
    // Without a signed-in account and without any request.
    {
        // Runs before start, so nobody is signed in. The order's form is checked before the
        // session, and the seller hears about the link and not about a missing sign-in.
        const auto got = h.call("resale_source", {{"order", "abc"}});
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(got.error().message, "Вставьте ссылку на заказ Zuvelo, например " +
                                           market::market_base_address().host +
                                           "/orders/ABCD1234/");
        EXPECT_TRUE(h.market.log().empty());
    }
    start({});
    // Builds a handler for an order page whose only parameter row is the game. The text is
    // captured by value because the handler is called long after this function has returned.
    const auto order_page = [this](std::string section_link) {
        return [this, section_link](const fakes::Request&) {
            return fakes::Response::text(
                200,
                h.market.page_html("Заказ", "<div class=\"param-item\"><h5>Игра</h5><div>" +
                                                section_link + "</div></div>"),
                "text/html; charset=utf-8");
        };
    };
    h.market.page("GET", "/orders/NOSECT01/", order_page("Без ссылки"));
    // Here the section does have a link, but it leads to a currency section, which gives a refusal
    // of its own.
    h.market.page("GET", "/orders/CHIPS001/",
                  order_page("<a href=\"https://127.0.0.1/chips/12/\">Золото</a>"));
    const std::pair<const char*, const char*> cases[] = {
        {"NOSECT01",
         "Не нашёл в заказе раздел Zuvelo. Проверьте, что это ваша покупка, а не продажа"},
        {"CHIPS001", "Это заказ валюты, перепродать можно только обычный лот"},
    };
    for (const auto& [order, message] : cases) {
        h.market.clear_log();
        const auto got = h.call("resale_source", {{"order", order}});
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(got.error().message, message);
        // The order page is the only request: the refusal comes from it, before the offer form or
        // the chat would be read.
        EXPECT_EQ(h.market.log().size(), 1u) << order;
    }
    // Too many requests on the order page: "network" at once.
    h.market.fail_next(fakes::MarketFault::RateLimit, 1, "/orders/");
    const auto limited = h.call("resale_source", {{"order", "QWERTY12"}});
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().kind, ErrorKind::Network);
}

TEST_F(Resale, PurchasesShowTheirMarks) {
    start({});
    auto listed = h.call("purchases_list");
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ((*listed)[0]["id"], "QWERTY12");
    EXPECT_EQ((*listed)[0]["status"], "paid");
    EXPECT_EQ((*listed)[0]["seller"], "Продавец");
    EXPECT_EQ((*listed)[0]["sellerId"], 555);
    EXPECT_TRUE((*listed)[0]["resold"].is_null());

    // Taken before the call, because the mark is expected to carry exactly this time from the
    // harness's clock.
    const auto at = market::unix_now(h.clock());
    // The mark is given as a full link in lower case and still has to meet the order that the list
    // shows as QWERTY12.
    ASSERT_TRUE(h.call("resale_mark", {{"order", h.market.base_url() + "orders/qwerty12/"},
                                       {"lotId", 9},
                                       {"title", "Новый"}})
                    .ok());
    // Within 15 s the page comes from the cache; the mark shows at once.
    h.clock().advance(10s);
    listed = h.call("purchases_list");
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)[0]["resold"].dump(),
              R"({"lotId":9,"title":"Новый","at":)" + std::to_string(at) + "}");
    EXPECT_EQ(count("/orders/"), 1u);

    // A number the page writes in lower case still finds its mark.
    h.market.page("GET", "/orders/", [this](const fakes::Request&) {
        return fakes::Response::text(
            200,
            h.market.page_html("Покупки",
                               "<div class=\"tc\"><a class=\"tc-item\" href=\"/orders/qwerty12/\">"
                               "<div class=\"tc-order\">#qwerty12</div><div class=\"tc-price\">"
                               "5 <span class=\"unit\">₽</span></div></a></div>"),
            "text/html; charset=utf-8");
    });
    // Past the 15 seconds, so the page just replaced is really read.
    h.clock().advance(20s);
    listed = h.call("purchases_list");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    // The id is shown as the page writes it; only the lookup of the mark ignores the case.
    EXPECT_EQ((*listed)[0]["id"], "qwerty12");
    EXPECT_EQ((*listed)[0]["resold"]["lotId"], 9);

    // Too many requests: "network" at once, no retry.
    h.clock().advance(20s);
    h.market.clear_log();
    h.market.fail_next(fakes::MarketFault::RateLimit, 1, "/orders/");
    const auto limited = h.call("purchases_list");
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().kind, ErrorKind::Network);
    EXPECT_EQ(count("/orders/"), 1u);
}

TEST_F(Resale, MarksAreReplacedAndAFailedWriteKeepsTheFile) {
    start({});
    const auto mark = [this](const char* order, std::uint64_t lot) {
        return h.call("resale_mark", {{"order", order}, {"lotId", lot}, {"title", "Лот"}});
    };
    // Two spellings of one order. Both lead to the key ABCD1234, so the second mark replaces the
    // first and the file holds a single entry with lot 2.
    ASSERT_TRUE(mark("#abcd1234", 1).ok());
    h.clock().advance(5s);
    ASSERT_TRUE(mark("ABCD1234", 2).ok());
    const auto read = [this] {
        std::ifstream in(resale_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto marks = market::read_resale_marks(read());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks.at("ABCD1234").lotId, 2u);

    // Too short to be an order number. It is refused, and the file checked further down has no
    // trace of it.
    const auto refused = mark("abc", 3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Нет номера заказа");

    const auto before = read();
    // A directory in the place of the temporary file makes the write fail. New marks are written
    // there first and only then take the file's place, so the failure cannot leave a half-written
    // marks file.
    std::filesystem::create_directory(resale_file().string() + ".tmp");
    const auto failed = mark("EFGH5678", 4);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    EXPECT_TRUE(failed.error().message.starts_with("Хранилище учётных данных системы: "));
    EXPECT_EQ(read(), before);
}

TEST_F(Resale, AnUnreadableMarksFileIsKeptAsideAndReported) {
    start({});
    // Well-formed JSON, but the mark lacks the at that stored marks carry. The whole file then
    // counts as unreadable, not just this entry.
    const std::string broken = R"({"AB12":{"lotId":1,"title":"x"}})";
    // Nothing has been marked yet, so the folder may not exist, and opening the stream would not
    // create it.
    std::filesystem::create_directories(resale_file().parent_path());
    // Set aside by a new mark and by the purchases list alike.
    for (const bool by_mark : {true, false}) {
        SCOPED_TRACE(by_mark ? "mark" : "list");
        // Removed on each pass, so that the copy checked below was made by this pass.
        std::filesystem::remove(resale_file().string() + ".bad");
        std::ofstream(resale_file()) << broken;
        const std::size_t reports_before = bad_file_reports().size();
        if (by_mark) {
            ASSERT_TRUE(
                h.call("resale_mark", {{"order", "CD34"}, {"lotId", 2}, {"title", "Лот"}}).ok());
            // Only the new mark is there. Nothing of the damaged file is carried over; its content
            // survives in the copy alone.
            EXPECT_EQ(market::read_resale_marks(testing::read_file(resale_file())).size(), 1u);
        } else {
            h.clock().advance(20s);
            ASSERT_TRUE(h.call("purchases_list").ok());
        }
        // The copy holds the damaged text unchanged, byte for byte.
        EXPECT_EQ(testing::read_file(resale_file().string() + ".bad"), broken);
        const auto reports = bad_file_reports();
        // Exactly one report per damaged file, whichever command came across it.
        ASSERT_EQ(reports.size(), reports_before + 1);
        // The two places that reports are read from need not keep them in the same order, so the
        // one that names the file is looked for at both ends.
        const std::string& told = reports.front().find("resale.json") != std::string::npos
                                      ? reports.front()
                                      : reports.back();
        EXPECT_NE(told.find("«resale.json» не удалось прочитать"), std::string::npos) << told;
        EXPECT_NE(told.find("resale.json.bad"), std::string::npos) << told;
    }
}

// The order and the title are bounded: at the limit stored, one character past it refused
// with its own text, and the file is left as it was.
TEST_F(Resale, OutsizedOrdersAndTitlesAreRefused) {
    start({});
    // The hash counts towards the limit: 1 + 199 = 200 characters.
    const std::string at_limit_order = "#" + std::string(199, 'A');
    // Each of these letters takes two bytes in UTF-8, so the title is 600 bytes long and still
    // allowed. The limit is on characters and not on bytes.
    const std::string at_limit_title = [] {
        std::string out;
        for (int i = 0; i < 300; ++i) out += "т";
        return out;
    }();
    const std::string order_text = "Ссылка на заказ слишком длинная: не больше 200 символов";
    const std::string title_text = "Название лота слишком длинное: не больше 300 символов";
    // The 301 Latin letters are fewer bytes than the accepted title and are refused all the same.
    // The rows of 20 million characters must get the same plain refusal as those one character
    // over.
    const struct {
        std::string order;
        std::string title;
        std::optional<std::string> refusal;
    } cases[] = {
        {at_limit_order, "Лот", std::nullopt},
        {at_limit_order + "A", "Лот", order_text},
        {"ABCD1234", at_limit_title, std::nullopt},
        {"ABCD1234", at_limit_title + "т", title_text},
        {"ABCD1234", std::string(301, 'x'), title_text},
        {"ABCD1234", std::string(20 * 1000 * 1000, 'x'), title_text},
        {"#" + std::string(20 * 1000 * 1000, 'A'), "Лот", order_text},
    };
    for (const auto& c : cases) {
        // Only the lengths are shown, in bytes, because the texts themselves may be many megabytes
        // long.
        SCOPED_TRACE(std::to_string(c.order.size()) + " / " + std::to_string(c.title.size()));
        // A missing file is read as empty text, so that a refusal which creates the file with some
        // content is noticed too.
        const std::string before =
            std::filesystem::exists(resale_file()) ? testing::read_file(resale_file()) : "";
        const auto got =
            h.call("resale_mark", {{"order", c.order}, {"lotId", 5}, {"title", c.title}});
        if (!c.refusal) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            continue;
        }
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(got.error().message, *c.refusal);
        EXPECT_EQ(std::filesystem::exists(resale_file()) ? testing::read_file(resale_file()) : "",
                  before);
    }
    const auto marks = market::read_resale_marks(testing::read_file(resale_file()));
    // The two accepted rows, each under its own order. The refused rows for ABCD1234 came later
    // and have not replaced its title.
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks.at("ABCD1234").title, at_limit_title);
    // A task, so the bridge hands the file work over instead of doing it itself.
    EXPECT_FALSE(find_command_spec("resale_mark")->light());
}

}  // namespace
}  // namespace zl::app

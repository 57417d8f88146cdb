// Payment methods of a section, kept for an hour, and the commission calculator.
#include <chrono>
#include <string>

#include "desktop/lots/tests/lots_fixture.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

using testing::json_answer;

// Checks what a buyer would pay: lots_methods reads a section's payment methods from an offer
// page, and lots_calc asks the marketplace's calculator. For the methods the showcase is read
// first, then one offer of another seller found on it, and a result that has methods is kept for
// an hour. The tests count requests in the fake marketplace's log, so they tell a kept answer from
// a new read even when both are equal. Calculator answers are put in by hand for a single request
// to cover ordering and refusals.
struct Pricing : ::testing::Test {
    void SetUp() override {
        // The first showcase row is the seller's own, listed as a rival; the second is not.
        fakes::FakeSection rivals{12, "Аккаунты", 101, testing::offers(100, 1)};
        rivals.rivals = {{7001, h.market.account().user_id, 5}, {7002, 778, 6}};
        h.store.put_section(std::move(rivals));
        // Without rivals the showcase holds nothing but the seller's own offers.
        h.store.put_section({34, "Предметы", 102, testing::offers(200, 2)});
        h.sign_in();
    }

    // Counts requests for the showcase page, for example /lots/12/, since the log was last
    // cleared.
    std::size_t showcase_reads(std::uint64_t node) const {
        return h.market.count("/lots/" + std::to_string(node) + "/");
    }

    LotsHarness h;
};

TEST_F(Pricing, MethodsComeFromAnotherSellersOfferAndServeForAnHour) {
    const auto methods = h.call("lots_methods", {{"nodeId", 12}});
    ASSERT_TRUE(methods.ok()) << methods.error().message;
    EXPECT_EQ(methods->dump(),
              R"([{"name":"Карта","price":1234.56,"unit":"₽","factors":[1.05,1.1]}])");
    // Offer 7001 carries the signed-in user's id and is passed over although it comes first. Just
    // one offer page is opened, that of 7002.
    EXPECT_EQ(h.targets("/lots/offer"), std::vector<std::string>{"/lots/offer?id=7002"});
    EXPECT_EQ(showcase_reads(12), 1u);

    // One second before the hour is up the answer still comes from memory, without a single
    // request.
    h.clock().advance(3599s);
    h.market.clear_log();
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 12}}), methods);
    EXPECT_TRUE(h.market.log().empty());

    // At exactly 3600 seconds the kept answer has run out. The log was cleared above, so the
    // counts of one below are this second round: the showcase and the offer page are both read
    // again.
    h.clock().advance(1s);
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 12}}), methods);
    EXPECT_EQ(showcase_reads(12), 1u);
    EXPECT_EQ(h.targets("/lots/offer").size(), 1u);
}

TEST_F(Pricing, ASectionWithOnlyOwnOffersHasNoMethodsAndIsAskedAgain) {
    // An empty result is not kept for the hour, so a rival who shows up later is found by the next
    // call. The second showcase read below proves it.
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 34}}), CommandResult(JsonValue::array()));
    // Past the showcase's own short page cache.
    h.clock().advance(4s);
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 34}}), CommandResult(JsonValue::array()));
    EXPECT_EQ(showcase_reads(34), 2u);
    EXPECT_TRUE(h.targets("/lots/offer").empty());
}

TEST_F(Pricing, ASectionPageWithoutAShowcaseFails) {
    // No section 4242 was set up, so its page has no showcase. That is a parse error and must not
    // be mistaken for a section without methods, which answers an empty array.
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 4242}}),
              CommandResult(AppError{ErrorKind::Parse,
                                     "Не удалось разобрать страницу Zuvelo: на странице раздела "
                                     "нет витрины лотов"}));
}

TEST_F(Pricing, TheCalculatorsMethodsInOrderOfPosition) {
    // Each entry tests one rule. A has its price as text with a decimal comma, 1,5, which becomes
    // 1.5. C gives its place in sort instead of pos. D has a fractional pos, which counts as 0 and
    // puts it first. B and E share pos 1 and keep the order they came in. The last entry has no
    // name and is dropped.
    h.market.fail_next(json_answer(R"({"minPrice":"1 ₽","methods":[)"
                                   R"({"name":"A","price":"1,5","unit":"₽","pos":3},)"
                                   R"({"name":"B","price":2,"unit":"₽","pos":1},)"
                                   R"({"name":"C","price":3,"unit":"руб.","sort":2},)"
                                   R"({"name":"D","price":4,"unit":"$","pos":1.5},)"
                                   R"({"name":"E","price":5,"unit":"€","pos":1},)"
                                   R"({"price":6,"unit":"$","pos":0}]})"),
                       1, "/lots/calc");
    const auto quoted = h.call("lots_calc", {{"nodeId", 12}, {"price", 100.5}});
    ASSERT_TRUE(quoted.ok()) << quoted.error().message;
    EXPECT_EQ(quoted->dump(), R"([{"name":"D","price":4.0,"currency":"$","pos":0},)"
                              R"({"name":"B","price":2.0,"currency":"₽","pos":1},)"
                              R"({"name":"E","price":5.0,"currency":"€","pos":1},)"
                              R"({"name":"C","price":3.0,"currency":"руб.","pos":2},)"
                              R"({"name":"A","price":1.5,"currency":"₽","pos":3}])");
    const auto log = h.market.log();
    ASSERT_FALSE(log.empty());
    // The price goes out with a decimal point, as a form body and not as JSON.
    EXPECT_EQ(log.back().body, "nodeId=12&price=100.5");
}

TEST_F(Pricing, TheCalculatorsRefusals) {
    // The error text is looked for in msg when error is true, and in error itself when that is a
    // string; its first letter is put in upper case. A msg that is no string, such as 7, gives the
    // general text. An answer without an error whose methods is no array is a parse failure, not a
    // refusal.
    const struct {
        const char* answer;
        AppError error;
    } cases[] = {
        {R"({"error":true,"msg":"нет такого раздела"})",
         {ErrorKind::Rejected, "Нет такого раздела"}},
        {R"({"error":true,"msg":7})", {ErrorKind::Rejected, "Zuvelo не посчитал комиссию"}},
        {R"({"error":"цена слишком мала"})", {ErrorKind::Rejected, "Цена слишком мала"}},
        {R"({"methods":{}})",
         {ErrorKind::Parse, "Не удалось разобрать страницу Zuvelo: lots/calc без methods"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        h.market.fail_next(json_answer(c.answer), 1, "/lots/calc");
        EXPECT_EQ(h.call("lots_calc", {{"nodeId", 12}, {"price", 1}}), CommandResult(c.error));
    }
}

TEST(PricingSignedOut, EveryCommandNeedsASession) {
    LotsHarness h;
    const AppError none{ErrorKind::Unauthorized, "Сессия не найдена"};
    EXPECT_EQ(h.call("lots_methods", {{"nodeId", 12}}), CommandResult(none));
    EXPECT_EQ(h.call("lots_calc", {{"nodeId", 12}, {"price", 1}}), CommandResult(none));
    EXPECT_EQ(h.call_bytes("lots_upload_image", "x", {{"x-file-type", "image/png"}}),
              CommandResult(none));
    // The session is checked before anything is sent, for the image upload as well.
    EXPECT_TRUE(h.market.log().empty());
}

}  // namespace
}  // namespace zl::app

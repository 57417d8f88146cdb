// The order book's job list: read strictly as a whole, written compact with every key.

#include "autopilot/telegram_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

// A job with only the ten required keys; `extra` goes before the closing brace.
std::string job(const std::string& extra = "", const std::string& test = R"("test":false)") {
    // The `test` argument fills a slot in the middle of the object, so a caller can pass another
    // member there and get a job that lacks only the `test` key. Both arguments are raw JSON
    // members without a leading comma.
    std::string text = R"({"orderId":"A1","buyer":"Вася","buyerId":7,"title":"100 звёзд",)"
                       R"("product":{"kind":"stars","quantity":100},"status":"waiting",)" +
                       test + R"(,"createdAt":1,"updatedAt":2,"seen":3)";
    // Appending at the end leaves the earlier bytes where they were. Cases below depend on this:
    // they take an offset from a plain `job()` and use it to replace text in a job that has an
    // extra member.
    if (!extra.empty()) text += "," + extra;
    return text + "}";
}

std::string list(const std::string& element) {
    return "[" + element + "]";
}

TEST(JobList, ReadsTheRequiredKeysAndDefaultsTheRest) {
    // Spaces, tabs and line ends around the array are allowed; any other character after it is
    // refused, as the trailing character case below shows.
    auto read = read_job_list(" \n\t" + list(job()) + "\r\n ");
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_EQ(read->size(), 1u);
    const Job& j = (*read)[0];
    EXPECT_EQ(j.order_id, "A1");
    EXPECT_EQ(j.buyer, "Вася");
    EXPECT_EQ(j.buyer_id, 7u);
    EXPECT_EQ(j.product, Product(StarsProduct{100}));
    EXPECT_EQ(j.status, JobStatus::Waiting);
    EXPECT_EQ(j.pack, 0u);
    EXPECT_FALSE(j.username || j.recipient || j.note || j.paid_ton);
    EXPECT_FALSE(j.confirmed);
    EXPECT_EQ(j.restarted_at, 0);
    // A missing `ready` reads as true, unlike the other optional flags, which default to false.
    EXPECT_TRUE(j.ready);
    EXPECT_EQ(j.need_ton, 0.0);
    EXPECT_EQ(j.currency, WalletCoin::Ton);
    EXPECT_EQ(j.need_unit, WalletCoin::Ton);
    EXPECT_EQ(j.funds_at, 0);
    EXPECT_FALSE(j.funds_told);

    auto empty = read_job_list("[]");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(JobList, ValuesAtTheirBoundaries) {
    // The extra member is the only difference from a job that reads, so it alone decides the
    // result. A default stands in for a missing key, not for null: `ready` and `confirmed` refuse
    // null, while `paidTon` takes it as absent. For `pack`, 4294967295 is the last value that fits
    // 32 bits and 4294967296 is refused.
    const struct {
        const char* name;
        std::string extra;
        bool ok;
    } cases[] = {
        {"needTon integer reads as a float", R"("needTon":2)", true},
        {"paidTon null is absent", R"("paidTon":null)", true},
        {"currency usdt", R"("currency":"usdt","needUnit":"usdt")", true},
        {"unknown key with an object skipped", R"("extra":{"a":[1,{"b":null}]})", true},
        {"confirmed and the largest pack", R"("confirmed":true,"pack":4294967295)", true},
        {"pack beyond u32", R"("pack":4294967296)", false},
        {"ready null", R"("ready":null)", false},
        {"confirmed null", R"("confirmed":null)", false},
        {"currency capitalised", R"("currency":"Ton")", false},
        {"currency null", R"("currency":null)", false},
        {"needTon in quotes", R"("needTon":"2")", false},
        {"username a number", R"("username":5)", false},
        {"createdAt a fraction", R"("fundsAt":1.5)", false},
        {"restartedAt negative is fine", R"("restartedAt":-1)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_job_list(list(job(c.extra)));
        EXPECT_EQ(read.ok(), c.ok) << (read.ok() ? "" : read.error().message());
    }
    // The table checks acceptance only; this second read checks the values that come out, 2.0 from
    // the integer 2 and no value from null.
    auto two = read_job_list(list(job(R"("needTon":2,"paidTon":null)")));
    ASSERT_TRUE(two.ok());
    EXPECT_EQ((*two)[0].need_ton, 2.0);
    EXPECT_FALSE((*two)[0].paid_ton);
}

TEST(JobList, OneFaultRefusesTheWholeList) {
    const std::string sound = job();
    // Putting `pack` in the `test` slot leaves the other nine required keys in place, so the
    // missing key is the sole fault.
    const std::string without_test = job("", R"("pack":1)");
    // The replaced lengths must match the old text exactly: `waiting` is 7 bytes, 9 with its
    // quotes, and `"buyerId":7` is 11. Several cases put a sound job first, so a reader that
    // returned the good elements and dropped the bad one would fail here.
    const struct {
        const char* name;
        std::string text;
        std::string error;  // a part of the reader's message
    } cases[] = {
        {"no test", list(sound + "," + without_test), "missing field `test`"},
        {"status not a name",
         list(sound + "," + job(R"("x":0)").replace(job().find("waiting"), 7, "lost")),
         "unknown variant `lost`"},
        {"status capitalised", "[" + job().replace(job().find("waiting"), 7, "Waiting") + "]",
         "unknown variant `Waiting`"},
        // Only the string form: the object form of other enumerations is no status.
        {"status as an object",
         "[" + job().replace(job().find(R"("waiting")"), 9, R"({"delivering":null})") + "]",
         "invalid type: map, expected a string"},
        {"status as an empty object",
         "[" + job().replace(job().find(R"("waiting")"), 9, "{}") + "]",
         "invalid type: map, expected a string"},
        {"status null", "[" + job().replace(job().find(R"("waiting")"), 9, "null") + "]",
         "invalid type: null, expected a string"},
        {"status a number", "[" + job().replace(job().find(R"("waiting")"), 9, "2") + "]",
         "invalid type: integer `2`, expected a string"},
        {"buyerId quoted",
         "[" + job().replace(job().find(R"("buyerId":7)"), 11, R"("buyerId":"7")") + "]",
         "invalid type"},
        {"buyerId 123.0",
         "[" + job().replace(job().find(R"("buyerId":7)"), 11, R"("buyerId":123.0)") + "]",
         "invalid type"},
        {"buyerId -1",
         "[" + job().replace(job().find(R"("buyerId":7)"), 11, R"("buyerId":-1)") + "]",
         "invalid value"},
        {"a key twice with the same value", list(job(R"("pack":1,"pack":1)")),
         "duplicate field `pack`"},
        {"trailing character", list(sound) + "x", "trailing characters"},
        {"an element that is not an object", "[" + sound + ",[]]", "invalid type"},
        {"an object, not a list", sound, "invalid type"},
        {"a product refused", list(job(R"("x":1)").replace(job().find("stars"), 5, "Stars")),
         "unknown variant `Stars`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_job_list(c.text);
        // Asserted first because the next line asks for the error, which exists only when the read
        // failed.
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.error().message().find(c.error), std::string::npos)
            << read.error().message();
    }
    EXPECT_EQ(*match_job_status("funds"), JobStatus::Funds);
    EXPECT_EQ(match_job_status("Funds").error().message(),
              "unknown variant `Funds`, expected one of `waiting`, `confirming`, `delivering`, "
              "`delivered`, `unconfirmed`, `refunded`, `failed`, `funds`");
    // The list reader has to pass on the full set of names too; `funds` is the last of them, so
    // finding it shows the message was not cut short.
    auto eight = read_job_list(list(job().replace(job().find("waiting"), 7, "lost")));
    ASSERT_FALSE(eight.ok());
    EXPECT_NE(eight.error().message().find("`funds`"), std::string::npos);
}

TEST(JobList, WritesEveryKeyInOrderCompact) {
    Job j;
    j.order_id = "Q\"1";
    j.buyer = "Пётр";
    // The largest unsigned 64-bit value, which a signed or floating point conversion on the way
    // out would change.
    j.buyer_id = 18446744073709551615u;
    j.title = "Premium";
    j.product = PremiumProduct{12};
    j.status = JobStatus::Unconfirmed;
    j.test = true;
    j.created_at = -5;
    j.updated_at = 9;
    j.seen = 1;
    j.need_ton = 2.5;
    j.need_unit = WalletCoin::Usdt;
    // The whole text is compared, so key order and spacing count as well as values. Unset
    // optionals are written as null and unset plain fields with their defaults, such as `ready`
    // true.
    EXPECT_EQ(write_job_list({j}),
              R"([{"orderId":"Q\"1","buyer":"Пётр","buyerId":18446744073709551615,)"
              R"("title":"Premium","product":{"kind":"premium","months":12},"pack":0,)"
              R"("username":null,"recipient":null,"confirmed":false,"status":"unconfirmed",)"
              R"("note":null,"paidTon":null,"test":true,"createdAt":-5,"restartedAt":0,)"
              R"("updatedAt":9,"seen":1,"ready":true,"needTon":2.5,"currency":"ton",)"
              R"("needUnit":"usdt","fundsAt":0,"fundsTold":false}])");
    EXPECT_EQ(write_job_list({}), "[]");
}

TEST(JobList, WrittenListReadsBackTheSame) {
    Job a;
    a.order_id = "A";
    // JSON forbids raw control characters in strings, so these three must be escaped on writing
    // and restored on reading.
    a.buyer = "b\n\t\x01";
    a.title = "звёзды";
    a.product = StarsProduct{4294967295u};
    a.username = "user";
    a.recipient = "Имя";
    a.confirmed = true;
    a.status = JobStatus::Funds;
    a.note = "Лаунчер";
    // 0.1 has no exact binary form, so the written digits must be enough to give back the same
    // double.
    a.paid_ton = 0.1;
    a.test = false;
    a.ready = false;
    a.need_ton = 1e-7;
    a.currency = WalletCoin::Usdt;
    a.funds_at = 1700000000;
    a.funds_told = true;
    Job b = a;
    b.order_id = "B";
    b.product = PremiumProduct{255};
    // Twelve significant digits; a writer limited to six would lose the end of the number.
    b.paid_ton = 123456789.125;
    const std::string text = write_job_list({a, b});
    EXPECT_NE(text.find("звёзды"), std::string::npos);
    auto read = read_job_list(text);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, (std::vector<Job>{a, b}));
}

}  // namespace
}  // namespace zl::autopilot

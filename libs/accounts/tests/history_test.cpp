/*
 * Pins down how import history is stored as JSON and how it grows when batches are recorded. The
 * reading cases feed whole texts to read_import_history and compare only acceptance and entry
 * counts, while the writing test checks exact output and a round trip back to an equal value. The
 * recording tests leave text aside and call record_batch on one history in sequence, so each step
 * relies on the state left by the one before. Two bounds are held there: thirty batches, and
 * max_known accounts.
 */
#include "accounts/history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zl::accounts {
namespace {

// Compared byte for byte with the output for a default history, so the lack of spaces and the key
// order matter here as well as the content.
constexpr std::string_view empty_text = R"({"batches":[],"known":{}})";

// Gives one complete batch object. The extra text lands just before the closing brace and so has
// to bring its own comma: passing ,"at":2 after at = 1 yields an object with the key twice, which
// the reader refuses.
std::string batch_text(std::int64_t at, std::string_view extra = "") {
    return R"({"at":)" + std::to_string(at) +
           R"(,"nodeId":1,"game":"Dota 2","section":"Аккаунты","accounts":2,"failed":0,"lots":[])" +
           std::string(extra) + "}";
}

TEST(ImportHistoryFile, Reading) {
    // The lot has no offerId and carries an unknown key "x"; neither makes the text unreadable.
    const std::string lot_without_offer =
        R"({"batches":[{"at":5,"nodeId":9,"game":"g","section":"s","accounts":1,"failed":1,)"
        R"("lots":[{"title":"Лот","accounts":1,"appended":false,"x":[1]}]}],"known":{}})";
    // Forty batches are more than recording would keep, yet reading returns them all: trimming
    // belongs to record_batch, not to the reader.
    std::string forty = R"({"batches":[)";
    for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + batch_text(i);
    forty += "]}";
    // A repeated key is refused where the keys are fixed names, but accepted inside "known", where
    // a, b, a counts as two entries. For unreadable texts the two counts are not looked at.
    const struct {
        std::string text;
        bool readable;
        std::size_t batches;
        std::size_t known;
    } cases[] = {
        {std::string(empty_text), true, 0, 0},
        {R"({"known":{}})", true, 0, 0},
        {R"({"batches":[]})", true, 0, 0},
        {R"({"other":{"deep":[1]},"known":{"a":1,"b":-2,"a":3}})", true, 0, 2},
        {lot_without_offer, true, 1, 0},
        {forty, true, 40, 0},
        {R"({"batches":[)" + batch_text(-5) + "]}", true, 1, 0},
        {" \n" + std::string(empty_text) + "\n ", true, 0, 0},
        // Unusable.
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"not json", false, 0, 0},
        {std::string(empty_text) + "x", false, 0, 0},
        {R"({"batches":[],"batches":[]})", false, 0, 0},
        {R"([[],{}])", false, 0, 0},
        {R"({"batches":[{"at":1,"nodeId":1,"game":"g","section":"s","accounts":1,"lots":[]}]})",
         false, 0, 0},
        {R"({"batches":[)" + batch_text(1, R"(,"at":2)") + "]}", false, 0, 0},
        {R"({"batches":[[1,1,"g","s",1,0,[]]]})", false, 0, 0},
        {R"({"batches":[{"at":1,"nodeId":-1,"game":"g","section":"s","accounts":1,"failed":0,)"
         R"("lots":[]}]})",
         false, 0, 0},
        {R"({"batches":[{"at":1.5,"nodeId":1,"game":"g","section":"s","accounts":1,"failed":0,)"
         R"("lots":[]}]})",
         false, 0, 0},
        {R"({"batches":[{"at":1,"nodeId":1,"game":"g","section":"s","accounts":1,"failed":0,)"
         R"("lots":[{"offerId":-3,"title":"t","accounts":1,"appended":true}]}]})",
         false, 0, 0},
        {R"({"batches":[{"at":1,"nodeId":1,"game":"g","section":"s","accounts":1,"failed":0,)"
         R"("lots":[{"offerId":3,"accounts":1,"appended":true}]}]})",
         false, 0, 0},
        {R"({"known":{"a":1e3}})", false, 0, 0},
        {R"({"known":[]})", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto read = read_import_history(c.text);
        // Has to be an ASSERT: the lines below call value() whenever the read succeeded, and a
        // case expected to fail has no meaningful counts.
        ASSERT_EQ(read.ok(), c.readable) << c.text;
        if (!read.ok()) continue;
        EXPECT_EQ(read.value().batches.size(), c.batches) << c.text;
        EXPECT_EQ(read.value().known.size(), c.known) << c.text;
    }
}

TEST(ImportHistoryFile, Writing) {
    EXPECT_EQ(write_import_history({}), empty_text);
    // Keys come in reverse order to show that output order does not follow the input. The nodeId
    // is the largest unsigned 64-bit value, which a signed integer or a double could not hold
    // exactly.
    const auto read = read_import_history(
        R"({"known":{"b":-7,"a":1,"b":2},"batches":[{"lots":[{"title":"Лот \"1\"\t😀",)"
        R"("accounts":3,"appended":true}],"failed":1,"accounts":3,"section":"s","game":"g",)"
        R"("nodeId":18446744073709551615,"at":-1}]})");
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value().known.at("b"), 2);  // the later value wins
    const std::string written = write_import_history(read.value());
    // The absent offerId is written as an explicit null, and known accounts come out sorted by
    // key.
    EXPECT_EQ(written,
              R"({"batches":[{"at":-1,"nodeId":18446744073709551615,"game":"g","section":"s",)"
              R"("accounts":3,"failed":1,"lots":[{"offerId":null,"title":"Лот \"1\"\t😀",)"
              R"("accounts":3,"appended":true}]}],"known":{"a":1,"b":2}})");
    EXPECT_EQ(read_import_history(written).value(), read.value());
}

// Recording times 1 to 31 pushes out only time 1, which leaves 31 at the front and 2 at the back.
TEST(ImportHistoryRecording, BatchesNewestFirstAndAtMostThirty) {
    ImportHistory history;
    for (std::int64_t at = 1; at <= 31; ++at) {
        Batch batch;
        batch.at = at;
        record_batch(history, batch, {});
        EXPECT_EQ(history.batches.size(), std::min<std::size_t>(at, 30));
    }
    EXPECT_EQ(history.batches.front().at, 31);
    EXPECT_EQ(history.batches.back().at, 2);

    // A file with 40 batches keeps them until the next recording.
    ImportHistory forty;
    forty.batches.resize(40);
    record_batch(forty, Batch{.at = 99}, {});
    EXPECT_EQ(forty.batches.size(), 30u);
    EXPECT_EQ(forty.batches.front().at, 99);
}

TEST(ImportHistoryRecording, KnownAccountsTrimmedOldestFirst) {
    ImportHistory history;
    // The filler entries are newer than the two added below, so both removals in this test must
    // fall on the entries with time 10.
    for (std::size_t i = 0; i < max_known - 1; ++i) {
        history.known["k" + std::to_string(100000 + i)] = 1000;
    }
    // Two entries share the oldest time: the smaller key goes first.
    history.known["z-old"] = 10;
    history.known["y-old"] = 10;
    ASSERT_EQ(history.known.size(), max_known + 1);
    record_batch(history, Batch{.at = 2000}, {});  // nothing new: down to the bound
    EXPECT_EQ(history.known.size(), max_known);
    EXPECT_FALSE(history.known.contains("y-old"));
    EXPECT_TRUE(history.known.contains("z-old"));

    record_batch(history, Batch{.at = 3000}, {"fresh"});  // 50,001: the oldest goes
    EXPECT_EQ(history.known.size(), max_known);
    EXPECT_FALSE(history.known.contains("z-old"));
    EXPECT_EQ(history.known.at("fresh"), 3000);

    // The key is overwritten rather than added, so the size stays at the bound and nothing is
    // dropped.
    record_batch(history, Batch{.at = 4000}, {"fresh"});  // known again: one entry, new time
    EXPECT_EQ(history.known.size(), max_known);
    EXPECT_EQ(history.known.at("fresh"), 4000);
}

}  // namespace
}  // namespace zl::accounts

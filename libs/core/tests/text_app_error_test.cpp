/*
 * Pins down how application errors look to their readers: the word for each error kind, the text
 * the constructors leave in the message, and the JSON form. Kinds are checked against a full table
 * of words, constructors as rows of result and expectation, and JSON as exact text, so a renamed
 * word or a changed letter fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"

namespace zl::core {
namespace {

TEST(AppErrorKinds, TwentyWordsRoundTrip) {
    // Positions matter: the loop casts the index to ErrorKind, so "invalid" at 0 must be the word
    // of value 0, and reordering the enum alone fails the test.
    const char* words[] = {"invalid",     "internal",  "rejected",    "network",  "unauthorized",
                           "storage",     "forbidden", "cancelled",   "banned",   "proxy",
                           "limit",       "update",    "unavailable", "timeout",  "handed",
                           "invalid_key", "revoked",   "parse",       "conflict", "offline"};
    static_assert(std::size(words) == error_kind_count);
    for (int i = 0; i < error_kind_count; ++i) {
        EXPECT_EQ(error_kind_word(static_cast<ErrorKind>(i)), words[i]);
        ErrorKind back{};
        ASSERT_TRUE(error_kind_from_word(words[i], back));
        EXPECT_EQ(static_cast<int>(back), i);
    }
    ErrorKind unused{};
    // Matching is case-sensitive, and empty text is refused rather than mapped to a default kind.
    EXPECT_FALSE(error_kind_from_word("Invalid", unused));
    EXPECT_FALSE(error_kind_from_word("", unused));
}

TEST(AppErrorConstructors, UpperCaseFirstOrKeep) {
    struct Row {
        AppError made;
        ErrorKind kind;
        const char* message;
    };
    // wrap_json_error raises the first letter while wrap_json_error_value keeps it; "ß" grows into
    // two letters, and texts opening with a digit, quote mark or emoji stay as they are.
    const Row rows[] = {
        {make_app_error(ErrorKind::Invalid, "не выбран раздел"), ErrorKind::Invalid,
         "Не выбран раздел"},
        {make_app_error_from_str(ErrorKind::Proxy, "ßcheck"), ErrorKind::Proxy, "SScheck"},
        {make_app_error(ErrorKind::Rejected, ""), ErrorKind::Rejected, ""},
        {make_internal_error_from_str("1 ошибка"), ErrorKind::Internal, "1 ошибка"},
        {make_internal_error_from_string("«цитата»"), ErrorKind::Internal, "«цитата»"},
        {make_internal_error_from_str("😀 emoji"), ErrorKind::Internal, "😀 emoji"},
        {wrap_display_error("window failed"), ErrorKind::Internal, "Window failed"},
        {wrap_json_error("invalid type: null at line 1 column 4"), ErrorKind::Internal,
         "Invalid type: null at line 1 column 4"},
        {wrap_json_error_value("invalid type: null"), ErrorKind::Internal, "invalid type: null"},
        {wrap_credential_error("Data is not UTF-8 encoded"), ErrorKind::Storage,
         "Хранилище учётных данных системы: Data is not UTF-8 encoded"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.made.kind, row.kind) << row.message;
        EXPECT_EQ(row.made.message, row.message);
    }
}

TEST(AppErrorJson, KindFirstThenMessage) {
    const auto json =
        ipc_error_serialize(make_app_error(ErrorKind::Unauthorized, "Сессия не найдена"));
    EXPECT_EQ(json.dump(), R"({"kind":"unauthorized","message":"Сессия не найдена"})");
    const auto empty = ipc_error_serialize(AppError{ErrorKind::InvalidKey, ""});
    EXPECT_EQ(empty.dump(), R"({"kind":"invalid_key","message":""})");
    // An empty message is still written, so a reader finds both fields.
    EXPECT_EQ(empty.size(), 2u);
}

}  // namespace
}  // namespace zl::core

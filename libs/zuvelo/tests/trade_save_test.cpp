/*
 * Pins the rules for what is sent when saving an offer, uploading a picture or withdrawing money,
 * and for how the answers are understood. Form builders are compared field by field, including
 * order, and the upload body byte by byte. The answer readers are fed JSON of mixed types, because
 * flags such as done, error and twofactor_enabled arrive as booleans, numbers or strings and each
 * reader has its own idea of what counts as set. Where an answer holds several messages, the tests
 * fix which one the user sees.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zuvelo/save.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::market {
namespace {

using nlohmann::json;

TEST(ApplyMinPrice, RaisesOnlyWhatTheRuleCovers) {
    // The euro sign carries spaces on purpose, since signs are trimmed before they are compared.
    // none stands for a currency that is not known, in which case the price is left alone.
    const std::optional<std::string> rub = "₽", usd = "$", eur = " € ", none;
    // The minimum is 1 for roubles and 0.01 for dollars and euros. 0.9999999995 is 5e-10 short and
    // passes as equal, while 0.99999999 is 1e-8 short and is raised, so the tolerance lies between
    // the two. Text that is not a number is left as typed.
    const struct {
        FormFields values;
        std::optional<std::string> sign;
        std::string price;  // after the rule
    } cases[] = {
        {{{"price", "0.5"}}, rub, "1"},
        {{{"price", "0.9999999995"}}, rub, "0.9999999995"},
        {{{"price", "0.99999999"}}, rub, "1"},
        {{{"price", "1"}}, rub, "1"},
        {{{"price", "0"}}, rub, "1"},
        {{{"price", "-3"}}, rub, "1"},
        {{{"price", " 0,5 "}}, rub, "1"},
        {{{"price", "дёшево"}}, rub, "дёшево"},
        {{{"price", "0.005"}}, usd, "0.01"},
        {{{"price", "0.005"}}, eur, "0.01"},
        {{{"price", "0.01"}}, usd, "0.01"},
        {{{"price", "0.5"}}, none, "0.5"},
        {{{"deleted", "1"}, {"price", "0.5"}}, rub, "0.5"},
        {{{"deleted", "01"}, {"price", "0.5"}}, rub, "1"},
        {{{"node_id", " 1086 "}, {"price", "0.5"}}, rub, "0.5"},
        {{{"node_id", "1087"}, {"price", "0.5"}}, rub, "1"},
    };
    // The rule is skipped when deleted is exactly "1", but not for "01". It is also skipped for
    // node_id 1086, which is trimmed first, while 1087 is covered.
    for (const auto& c : cases) {
        FormFields values = c.values;
        // Edits the fields in place, hence the copy: the original price is still needed for the
        // failure message, where price is the last field of each case.
        apply_min_price(values, c.sign);
        EXPECT_EQ(find_form_field(values, "price"), c.price)
            << c.values.back().second << " " << c.sign.value_or("(none)");
    }
    // Accepts a currency code or a written form such as "руб.", not just the signs used in the
    // table.
    EXPECT_EQ(min_price_step("usd"), 0.01);
    EXPECT_EQ(min_price_step("руб."), 1);
}

TEST(SaveAnswerReading, DoneErrorsAndCheck) {
    // done counts as set for true and the integer 1, but not for the string "1".
    // 18446744073709551615 is the largest unsigned 64-bit value and does not count either. In the
    // last row one error of three is usable: a bare string and a pair with a numeric name are
    // skipped.
    const struct {
        const char* answer;
        bool done;
        std::size_t errors;
    } cases[] = {
        {R"({"done":1})", true, 0},
        {R"({"done":true})", true, 0},
        {R"({"done":"1"})", false, 0},
        {R"({"done":0.0})", false, 0},
        {R"({"done":18446744073709551615})", false, 0},
        {R"({})", false, 0},
        {R"({"errors":[["price","Мало","x"],"bare",[1,"y"]]})", false, 1},
    };
    for (const auto& c : cases) {
        const auto read = read_save_answer(json::parse(c.answer));
        EXPECT_EQ(read.done, c.done) << c.answer;
        EXPECT_EQ(read.errors.size(), c.errors) << c.answer;
    }
    const auto read = read_save_answer(json::parse(R"({"errors":[["price","Мало","x"]]})"));
    // Just the first two items of an error are read, as field name and message. The third is
    // ignored.
    EXPECT_EQ(read.errors.front(), (std::pair<std::string, std::string>{"price", "Мало"}));

    // A field error outranks the general one, since it tells the user what to correct. An empty
    // general error gives the same fixed text as having none.
    const struct {
        const char* answer;
        const char* message;
    } refusals[] = {
        {R"({"done":false,"error":"E"})", "E"},
        {R"({"error":"E","errors":[["price","Мало"]]})", "Мало"},
        {R"({"error":""})", "Zuvelo не подтвердил сохранение лота"},
        {R"({})", "Zuvelo не подтвердил сохранение лота"},
    };
    for (const auto& c : refusals) {
        auto result = check_offer_save(json::parse(c.answer));
        ASSERT_FALSE(result) << c.answer;
        EXPECT_EQ(result.error(), MarketError::other(c.message));
    }
    EXPECT_TRUE(check_offer_save(json::parse(R"({"done":true})")));
}

TEST(CalcAnswer, ErrorsMethodsAndMinimum) {
    // A string in error is itself the message, whereas true takes its text from msg or a fixed
    // default. Without an error, methods must be an array: an object in its place is refused like
    // a missing one.
    const struct {
        const char* answer;
        std::optional<MarketError> error;
    } failures[] = {
        {R"({"error":true})", MarketError::other("Zuvelo не посчитал комиссию")},
        {R"({"error":true,"msg":"Нет раздела"})", MarketError::other("Нет раздела")},
        {R"({"error":"Слишком дёшево","methods":[]})", MarketError::other("Слишком дёшево")},
        {R"({"error":false})", MarketError::parse("lots/calc без methods")},
        {R"({"methods":{}})", MarketError::parse("lots/calc без methods")},
    };
    for (const auto& c : failures) {
        auto quote = read_calc_answer(json::parse(c.answer));
        ASSERT_FALSE(quote) << c.answer;
        // Each row above sets its error, so the optional can be dereferenced.
        EXPECT_EQ(quote.error(), *c.error);
    }
    // A null error means success, and an empty methods array is a valid quote with no minimum
    // price.
    auto empty = read_calc_answer(json::parse(R"({"error":null,"methods":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->methods.empty());
    EXPECT_FALSE(empty->min_price);

    // Both spellings of the minimum are present with different values, and minPrice wins: 5, not
    // 7.
    auto quote = read_calc_answer(json::parse(
        R"({"minPrice":"5 ₽","min_price":"7 ₽","methods":[)"
        R"({"name":"b","price":"2","unit":"₽","pos":2},{"name":"a","price":"1","unit":"₽","pos":1},)"
        R"({"name":"c","price":"3","unit":"₽","pos":2},{"price":"4","unit":"₽","pos":0}]})"));
    ASSERT_TRUE(quote);
    // The entry without a name is dropped although its pos of 0 would put it first. The rest are
    // sorted by pos, and "b" and "c", which share pos 2, keep the order of the answer.
    ASSERT_EQ(quote->methods.size(), 3u);
    EXPECT_EQ(quote->methods[0].name, "a");
    EXPECT_EQ(quote->methods[1].name, "b");
    EXPECT_EQ(quote->methods[2].name, "c");
    EXPECT_EQ(quote->min_price, 5);

    // The minimum is read from text such as "5 ₽", so a bare number is ignored.
    auto numeric = read_calc_answer(json::parse(R"({"minPrice":5,"methods":[]})"));
    ASSERT_TRUE(numeric);
    EXPECT_FALSE(numeric->min_price);

    // The price is written in full decimal form with no padding zeros and no exponent, even for
    // 1e20.
    EXPECT_EQ(calc_price_text(100), "100");
    EXPECT_EQ(calc_price_text(99.5), "99.5");
    EXPECT_EQ(calc_price_text(0.1), "0.1");
    EXPECT_EQ(calc_price_text(1e20), "100000000000000000000");
}

TEST(ImageUpload, MultipartBodyGolden) {
    // The length is given because the bytes include a NUL, at which a plain literal would be cut
    // short. Seven counts \x89, P, N, G, NUL, CR and LF.
    const auto upload =
        build_image_upload(std::string("\x89PNG\0\r\n", 7), "image/jpeg", "abcdefghij");
    EXPECT_EQ(upload.content_type, "multipart/form-data; boundary=----ZuveloLauncherabcdefghij");
    const std::string image("\x89PNG\0\r\n", 7);
    EXPECT_EQ(upload.body,
              "------ZuveloLauncherabcdefghij\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n"
              "Content-Type: image/jpeg\r\n"
              "\r\n" +
                  image + "\r\n------ZuveloLauncherabcdefghij--\r\n");

    // The file extension is chosen by exact match, so "image/JPEG" is sent unchanged but named
    // image.png. A type that is not image/, has nothing after the slash or contains a space is
    // replaced with image/png.
    const struct {
        const char* given;
        const char* sent;
        const char* file;
    } types[] = {
        {"image/jpeg", "image/jpeg", "image.jpg"}, {"image/webp", "image/webp", "image.webp"},
        {"image/gif", "image/gif", "image.gif"},   {"image/bmp", "image/bmp", "image.bmp"},
        {"image/JPEG", "image/JPEG", "image.png"}, {"image/svg+xml", "image/svg+xml", "image.png"},
        {"text/plain", "image/png", "image.png"},  {"image/", "image/png", "image.png"},
        {"image/a b", "image/png", "image.png"},
    };
    for (const auto& t : types) {
        const auto body = build_image_upload("x", t.given, "0123456789").body;
        // The CR LF in the search text makes the whole header value match, not just its beginning.
        EXPECT_NE(body.find(std::string("Content-Type: ") + t.sent + "\r\n"), std::string::npos)
            << t.given;
        EXPECT_NE(body.find(std::string("filename=\"") + t.file + "\""), std::string::npos)
            << t.given;
    }
}

TEST(WithdrawForm, PairsInOrder) {
    WithdrawFields fields{"rub", "c1", "W1", std::nullopt, 1000.5};
    // The bank is absent for a wallet other than "fps". preview and twofactor_code are present
    // even when they have nothing to say.
    EXPECT_EQ(build_withdraw_form(fields, "t1", true), (FormFields{{"csrf_token", "t1"},
                                                                   {"preview", "1"},
                                                                   {"currency_id", "rub"},
                                                                   {"ext_currency_id", "c1"},
                                                                   {"wallet", "W1"},
                                                                   {"amount_int", "1000.5"},
                                                                   {"twofactor_code", ""}}));
    fields.ext_currency_id = "fps";
    fields.bank = "b1";
    // For "fps" an eighth field, wallet_extra, goes in between ext_currency_id and wallet.
    auto form = build_withdraw_form(fields, "t1", false);
    ASSERT_EQ(form.size(), 8u);
    // A request that is not a preview still sends the field, with an empty value.
    EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"preview", ""}));
    EXPECT_EQ(form[4], (std::pair<std::string, std::string>{"wallet_extra", "b1"}));
    fields.bank.reset();
    // With no bank chosen, wallet_extra is sent empty instead of being left out.
    EXPECT_EQ(build_withdraw_form(fields, "t1", true)[4].second, "");
    fields.ext_currency_id = "FPS";
    // The comparison with "fps" is case-sensitive, so the upper-case code falls back to seven
    // fields.
    EXPECT_EQ(build_withdraw_form(fields, "t1", true).size(), 7u);

    // The calculation request is derived from the full form by removing csrf_token and
    // twofactor_code. The order of the others is kept.
    EXPECT_EQ(withdraw_calc_form(build_withdraw_form(fields, "t1", true)),
              (FormFields{{"preview", "1"},
                          {"currency_id", "rub"},
                          {"ext_currency_id", "FPS"},
                          {"wallet", "W1"},
                          {"amount_int", "1000.5"}}));
}

TEST(WithdrawForm, AmountIsFlooredToTheCentAtEverySize) {
    // Rounding must go down, so that 99.999 becomes 99.99 and not 100, yet exact cents must
    // survive binary fractions: 0.29 * 100 is 28.999999999999996, and a bare floor would give
    // 0.28. Large amounts are here because the error of a double grows with its size. Down means
    // towards minus infinity, so -0.001 gives -0.01.
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {0.001, "0"},
        {0.01, "0.01"},
        {0.07, "0.07"},
        {0.1 + 0.2, "0.3"},
        {0.29, "0.29"},
        {1.15, "1.15"},
        {19.99, "19.99"},
        {99.999, "99.99"},
        {100, "100"},
        {100.129, "100.12"},
        {1000.5, "1000.5"},
        {9999.999, "9999.99"},
        {49999.999, "49999.99"},
        {99999.99, "99999.99"},
        {123456.789, "123456.78"},
        {123456.79, "123456.79"},
        {999999.999, "999999.99"},
        {1234567.89, "1234567.89"},
        {99999999.999, "99999999.99"},
        {999999999.99, "999999999.99"},
        {1e9, "1000000000"},
        {-0.001, "-0.01"},
    };
    for (const auto& c : cases) EXPECT_EQ(withdraw_amount_text(c.amount), c.text) << c.amount;
}

TEST(WithdrawAnswers, RefusalsAndPreview) {
    // No message means the answer is not a refusal, which differs from an empty message: error
    // true with an empty msg is still a refusal. The integer 0, an empty string, null and an array
    // do not count as errors, but 0.0 does. A numeric msg is shown as its JSON text. A two-factor
    // request outranks the general error and needs a real true, not 1.
    const struct {
        const char* answer;
        std::optional<std::string> message;
    } refusals[] = {
        {R"({"error":0})", std::nullopt},
        {R"({"error":""})", std::nullopt},
        {R"({"error":null,"msg":"x"})", std::nullopt},
        {R"({"error":[1]})", std::nullopt},
        {R"({"error":"1"})", "Zuvelo отклонил вывод"},
        {R"({"error":1})", "Zuvelo отклонил вывод"},
        {R"({"error":0.0})", "Zuvelo отклонил вывод"},
        {R"({"error":18446744073709551615})", "Zuvelo отклонил вывод"},
        {R"({"error":true,"msg":5})", "5"},
        {R"({"error":true,"msg":1500.0})", "1500.0"},
        {R"({"error":true,"msg":""})", ""},
        {R"({"twofactor_error":true,"twofactor_msg":"Код?","error":true,"msg":"m"})", "Код?"},
        {R"({"twofactor_error":true})", "Zuvelo просит код двухфакторной защиты"},
        {R"({"twofactor_error":1})", std::nullopt},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(withdraw_error_message(json::parse(c.answer)), c.message) << c.answer;
    }

    // A url in the answer means the request was redirected instead of handled, so it is reported
    // as an error.
    auto redirected = parse_withdraw_answer(json::parse(R"({"url":"account/login"})"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error(), MarketError::other("Zuvelo перенаправил на account/login"));
    // The refusal is checked before the url, so its message is the one returned when both are
    // present.
    auto refused = parse_withdraw_answer(json::parse(R"({"error":1,"url":"x"})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MarketError::other("Zuvelo отклонил вывод"));

    // A null url is no redirect. amount_int arrives as a number and amount_ext as text, and both
    // end up as text, so "970.00" keeps its zeros. An empty bank name becomes no name.
    auto answer = parse_withdraw_answer(
        json::parse(R"({"url":null,"wallet":"W1","amount_int":1000,"amount_ext":"970.00",)"
                    R"("fps_bank_name":"","twofactor_enabled":0})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (WithdrawAnswer{"W1", "1000", "970.00", std::nullopt, false}));

    // The values are raw JSON spliced into the answer, so "\"1\"" is a string and stays off. A
    // nonzero integer, even -1, turns the flag on, but the float 1.0 does not.
    const struct {
        const char* value;
        bool on;
    } twofactor[] = {{"true", true}, {"-1", true},    {"\"1\"", false},
                     {"1.0", false}, {"null", false}, {"0", false}};
    for (const auto& t : twofactor) {
        auto read = parse_withdraw_answer(
            json::parse(std::string(R"({"twofactor_enabled":)") + t.value + "}"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->twofactor_enabled, t.on) << t.value;
    }
}

}  // namespace
}  // namespace zl::market

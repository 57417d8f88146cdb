/*
 * Checks how one answer of the translation service, or a failed request, becomes an outcome: a
 * translation, an exhausted quota or a failure with a detail text. Each case is a ready-made HTTP
 * result, so no network is involved. The outcome is flattened into a prefixed string, which lets
 * one table compare the three kinds and still show the text that came with them.
 */
#include <gtest/gtest.h>

#include "translator/service.hpp"

namespace zl::translator {
namespace {

using Sent = core::Result<core::HttpResponse, core::HttpError>;

// Returning the response converts it into the success side of Sent; the error side is built
// directly in the table.
Sent answer(std::uint16_t status, std::string body) {
    core::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

std::string describe(const ServiceOutcome& outcome) {
    if (const auto* t = std::get_if<Translated>(&outcome)) return "translated:" + t->raw;
    if (std::holds_alternative<QuotaExhausted>(outcome)) return "quota";
    // Reached when neither of the other two alternatives is held. Were the variant to gain another
    // one, std::get would throw here rather than print a misleading label.
    return "failed:" + std::get<Failed>(outcome).detail;
}

TEST(ServiceAnswer, OutcomeAndDetail) {
    struct Case {
        const char* name;
        Sent sent;
        std::string expected;
    };
    // Quota signs win over a usable translation: the quotaFinished row carries "Hi" and still
    // yields quota. A status may be text with blanks and a plus sign, but a float counts as 0.
    // Blankness is judged on the trimmed translation, yet a good one keeps its spaces, as " Hi "
    // shows. For unreadable bodies the HTTP status picks the message: 200 and 299 say the answer
    // cannot be read, while the neighbours 199 and 300 report the number.
    const Case cases[] = {
        {"429 without reading the body", answer(429, "<html>"), "quota"},
        {"status 429 in the body", answer(200, R"({"responseStatus":429})"), "quota"},
        {"quotaFinished",
         answer(200, R"({"responseStatus":200,"quotaFinished":true,)"
                     R"("responseData":{"translatedText":"Hi"}})"),
         "quota"},
        {"warning text in any case",
         answer(200, R"({"responseStatus":200,"responseData":)"
                     R"({"translatedText":"MyMemory Warning: YOU USED ALL"}})"),
         "quota"},
        {"status as text",
         answer(200, R"({"responseStatus":" +200 ","responseData":{"translatedText":" Hi "}})"),
         "translated: Hi "},
        {"status as a float counts as 0",
         answer(200, R"({"responseStatus":200.0,"responseData":{"translatedText":"Hi"}})"),
         "failed:ответ 0"},
        {"blank translation without detail",
         answer(200, R"({"responseStatus":200,"responseData":{"translatedText":"  "}})"),
         "failed:ответ 200"},
        {"blank translation with detail",
         answer(200, R"({"responseStatus":"403","responseDetails":"INVALID LANGUAGE PAIR",)"
                     R"("responseData":{"translatedText":""}})"),
         "failed:INVALID LANGUAGE PAIR"},
        {"blank detail falls back to the status",
         answer(200, R"({"responseStatus":500,"responseDetails":" ","responseData":null})"),
         "failed:ответ 500"},
        // An unreadable body says what the seller can act on, in the seller's language.
        {"html error page", answer(500, "<html><body>Internal error</body></html>"),
         "failed:ответ 500"},
        {"unreadable body of a success", answer(200, "{\"responseStatus\":"),
         "failed:ответ не читается"},
        {"unreadable body of a 199", answer(199, "<html>"), "failed:ответ 199"},
        {"unreadable body of a 299", answer(299, "<html>"), "failed:ответ не читается"},
        {"unreadable body of a 300", answer(300, "<html>"), "failed:ответ 300"},
        {"dropped connection",
         core::HttpError{core::HttpErrorKind::Other, "error reading answer", {"connection reset"}},
         "failed:соединение оборвалось при чтении ответа"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(read_service_answer(c.sent)), c.expected) << c.name;
}

}  // namespace
}  // namespace zl::translator

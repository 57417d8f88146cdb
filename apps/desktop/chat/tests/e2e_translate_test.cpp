// The translator end to end: the program in browser mode translates a lot description
// through the fake translation service and keeps its daily count across a restart.
#include <filesystem>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/translate/fake_translate.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class TranslateEndToEnd : public EndToEnd {
  protected:
    void SetUp() override { start_program(); }
    // Kept apart from SetUp so that the test can start the program a second time against the same
    // service, whose query log goes on counting.
    void start_program() { start_with_fakes({{"ZUVELO_TRANSLATE_URL", service.base_url()}}); }

    fakes::FakeTranslate service;
};

TEST_F(TranslateEndToEnd, LotDescriptionAndDailyCount) {
    // Answers are scripted for the exact text the program sends: emoji are left out and the slang
    // is already replaced by glossary terms.
    service.script("Аккаунт CS:GO с Prime",
                   fakes::FakeTranslate::translation("CS:GO account with Prime."));
    service.script("Ссылка", fakes::FakeTranslate::translation("link"));
    // The guillemets are sent as straight quotes. In the answer the program has to decode &quot;
    // and close the gap before the comma.
    service.script("Ранг \"Золотой Феникс\", 150 побед",
                   fakes::FakeTranslate::translation("Rank &quot;Golden Phoenix&quot; , 150 wins"));
    service.script("Готово!", fakes::FakeTranslate::translation("Done."));
    const std::string text =
        "🔥 Аккаунт кс го с Праймом 🔥\n"
        "1) Почта + родная почта\n"
        "2) Ссылка ➡️ https://zuvelo.com/lots/5\n"
        "— Ранг «Золотой Феникс», 150 побед\n"
        "Готово!\n"
        "Готово!";
    const std::string english =
        "🔥 CS:GO account with Prime 🔥\n"
        "1) Email + original email\n"
        "2) Link ➡️ https://zuvelo.com/lots/5\n"
        "— Rank \"Golden Phoenix\", 150 wins\n"
        "Done!\n"
        "Done!";
    EXPECT_EQ(invoke_ok("translate_text", {{"text", text}}), english);
    // Six lines need only four queries: the mail line is covered by the glossary alone, and the
    // second "Готово!" reuses the first one's translation.
    const std::vector<std::string> sent{"Аккаунт CS:GO с Prime", "Ссылка",
                                        "Ранг \"Золотой Феникс\", 150 побед", "Готово!"};
    EXPECT_EQ(service.queries(), sent);
    EXPECT_EQ(service.last_langpair(), "ru|en");
    // The same text again is served from memory, so the query count stays as it was.
    EXPECT_EQ(invoke_ok("translate_text", {{"text", text}}), english);
    EXPECT_EQ(service.queries().size(), sent.size());

    // 21 + 6 + 32 + 7 characters translated.
    EXPECT_EQ(invoke_ok("translator_status"),
              (Json{{"used", 66}, {"limit", 5000}, {"percent", 1}, {"exhausted", false}}));

    // No Cyrillic: back unchanged, nothing sent; too long: refused first.
    EXPECT_EQ(invoke_ok("translate_text", {{"text", "CS2 Prime | 🔥"}}), "CS2 Prime | 🔥");
    // Latin letters alone would need no translation, so this refusal shows that the length is
    // checked before that shortcut.
    const Reply too_long = invoke("translate_text", Json{{"text", std::string(8001, 'a')}}.dump());
    EXPECT_EQ(too_long.json(),
              (Json{{"kind", "invalid"}, {"message", "Текст слишком длинный для автоперевода"}}));

    // The service's own quota is kept in the local folder and survives a restart.
    service.script("Ещё", fakes::Response::text(429, "Too Many Requests"));
    const Reply refused = invoke("translate_text", Json{{"text", "Ещё"}}.dump());
    EXPECT_EQ(refused.json()["kind"], "limit") << refused.body;
    // This request did reach the service, which makes it the one added query; the refusal came
    // from there and not from the local budget.
    EXPECT_EQ(service.queries().size(), sent.size() + 1);
    // The first program is gone before the second starts, so the exhausted mark can only come from
    // the saved file.
    launcher_.reset();
    start_program();
    // The refused chunk added nothing to the 66 characters. The mark alone lifts the percentage to
    // 100, where 66 of 5000 would give 1.
    EXPECT_EQ(invoke_ok("translator_status"),
              (Json{{"used", 66}, {"limit", 5000}, {"percent", 100}, {"exhausted", true}}));
}

}  // namespace
}  // namespace zl::app

/*
 * Pins down how settings validation treats item trades, the texts of the lot creator, and Steam
 * account sections. Passing cases compare an edited input with the expected settings, and failing
 * cases compare the refusal word for word. A field spoilt in the input but absent from the
 * expected edit must return to its default. Limits are mostly tested from both sides, and some
 * inputs break a second rule on purpose to fix which check comes first.
 */
#include "validate_cases.hpp"

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// The fixed parts are deliberately untidy: a 0 that validation replaces with 1906, padded texts,
// and an id with letters in it. A lot that passes therefore shows the whole clean-up, as the first
// case below does.
TradeLot trade_lot(std::uint64_t id, std::string name, std::vector<std::string> assets) {
    return {id, 0, " Нож ", std::move(name), " label ", "cl-12a3", std::move(assets)};
}

TEST(ValidateTrade, Table) {
    testing::run_cases({
        normalised(
            "hours, texts, offer message and lots",
            [](Settings& s) {
                // Hours are clamped into 1 to 72: 0 rises to 1 here, and 100 drops to 72 in the
                // next case.
                s.trade.expire_hours = 0;
                // Blank, and absent from the expected edit, so the default text must come back.
                s.trade.done_text = "  ";
                // The message is flattened to one line: each run of breaks, tabs and spaces
                // becomes a single space, and the ends are trimmed.
                s.trade.offer_message = " Заказ\n{заказ}\t\tот\r\nбота ";
                // Of the five assets, "abc" is not a number, the empty one is dropped and the
                // second "12" is a repeat. The rest keep their order: "12", "3".
                s.trade.lots = {trade_lot(5, " AK ", {"12", "abc", "", "12", "3"})};
            },
            [](Settings& s) {
                s.trade.expire_hours = 1;
                s.trade.offer_message = "Заказ {заказ} от бота";
                // "cl-12a3" comes back as "123": the digits are kept in order and everything else
                // is removed.
                s.trade.lots = {{5, 1906, "Нож", "AK", "label", "123", {"12", "3"}}};
            }),
        normalised(
            "hours above the range; blank offer message",
            [](Settings& s) {
                s.trade.expire_hours = 100;
                // A message made of blanks is not refused for lacking {заказ}; it is replaced by
                // the default.
                s.trade.offer_message = " \n ";
            },
            [](Settings& s) { s.trade.expire_hours = 72; }),
        normalised(
            "an offer message of exactly 100 characters",
            [](Settings& s) { s.trade.offer_message = "{заказ}" + repeat("ы", 93); },
            [](Settings& s) { s.trade.offer_message = "{заказ}" + repeat("ы", 93); }),
        normalised(
            "creator texts: description of 3000 characters, blank title",
            [](Settings& s) {
                // 3000 Cyrillic letters take 6000 bytes, so this passes only if the limit counts
                // characters.
                s.trade.creator.desc_ru = repeat("д", 3000);
                // The two titles differ when blank: the Russian one returns to its default, the
                // English one stays empty.
                s.trade.creator.title_ru = " ";
                s.trade.creator.title_en = " ";
            },
            [](Settings& s) {
                s.trade.creator.desc_ru = repeat("д", 3000);
                s.trade.creator.title_en = "";
            }),
        refused(
            "a confirmation request in the sent text",
            [](Settings& s) { s.trade.sent_text = "Подтвердите заказ"; },
            "В тексте «Обмен отправлен» есть просьба подтвердить заказ. До выполнения заказа "
            "Zuvelo это запрещает (п. 2.1.2)"),
        refused(
            "an offer message without the order, even disabled",
            [](Settings& s) { s.trade.offer_message = "Спасибо\nза\nзаказ"; },
            "В сообщении к обмену нужна переменная {заказ}: по ней бот находит уже "
            "отправленный обмен"),
        refused(
            "an offer message of 101 characters",
            [](Settings& s) { s.trade.offer_message = "{заказ}" + repeat("ы", 94); },
            "Сообщение к обмену длиннее 100 символов"),
        refused(
            "an offer message with a link",
            [](Settings& s) { s.trade.offer_message = "{заказ} vk.com/shop"; },
            "В сообщении к обмену похоже на контакт или ссылку"),
        refused(
            "a creator title of 301 characters",
            [](Settings& s) { s.trade.creator.title_ru = repeat("т", 301); },
            "Название лота длиннее 300 символов"),
        refused(
            "a creator description with a contact",
            [](Settings& s) { s.trade.creator.desc_en = "write @seller_one"; },
            "Описание лота на английском: похоже на контакт или ссылку. Zuvelo это запрещает "
            "(п. 1.1 и 2.1.12)"),
        refused(
            "201 lots",
            [](Settings& s) {
                // All 201 lots share id 0 and have no item name, so they would also fail as
                // repeats. The message about the limit proves that the count is checked first.
                for (std::uint64_t id = 1; id <= 201; ++id)
                    s.trade.lots.push_back(trade_lot(0, "", {}));
            },
            "В VodoZivu можно привязать до 200 лотов"),
        refused(
            "a repeated lot",
            [](Settings& s) {
                s.trade.lots = {trade_lot(4, "AK", {}), trade_lot(4, "AK", {})};
            },
            "В VodoZivu повторяется лот"),
        refused(
            "a lot without an item before its assets",
            [](Settings& s) {
                std::vector<std::string> many;
                // 60 assets would break the limit of 50 as well, but the blank item name has to be
                // reported first.
                for (int i = 0; i < 60; ++i) many.push_back(std::to_string(i));
                s.trade.lots = {trade_lot(4, "  ", many)};
            },
            "Лот «Нож»: выберите предмет из инвентаря"),
        refused(
            "51 distinct assets",
            [](Settings& s) {
                std::vector<std::string> many;
                // The numbers differ because repeated assets are merged; 51 equal ones would
                // shrink to one and pass.
                for (int i = 0; i < 51; ++i) many.push_back(std::to_string(i));
                s.trade.lots = {trade_lot(4, "AK", many)};
            },
            "Лот «Нож»: можно закрепить до 50 предметов"),
    });
}

// Sets just these four fields and leaves the rest at their defaults, so a case adds the English
// title, price or fields it needs. Game and name are padded, and messages show them trimmed as
// «CS2 · Prime».
SteamSection section(std::uint64_t node, std::string title_ru) {
    SteamSection s;
    s.node_id = node;
    s.game = " CS2 ";
    s.name = " Prime ";
    s.title_ru = std::move(title_ru);
    return s;
}

TEST(ValidateSteam, Table) {
    testing::run_cases({
        normalised(
            "currency, delivery line, payment texts and sections",
            [](Settings& s) {
                s.steam.currency = " $ ";
                // Carriage return and line feed each become a space, so two spaces are expected
                // between the parts. Unlike the trade offer message, runs are not collapsed here.
                s.steam.delivery = " Логин: {логин}\r\nПароль: {пароль} ";
                s.steam.payment_ru = " Спасибо ";
                auto sec = section(3, " Аккаунт [{уровень}] ");
                sec.title_en = " Account ";
                // Prices are rounded to two decimals, so 99.999 becomes 100.
                sec.price = 99.999;
                // Values are trimmed, and an entry with a blank key or a blank value is dropped,
                // which leaves "a" with "1".
                sec.fields = {{"a", " 1 "}, {" ", "x"}, {"b", " "}};
                s.steam.sections = {sec};
            },
            [](Settings& s) {
                s.steam.currency = "$";
                s.steam.delivery = "Логин: {логин}  Пароль: {пароль}";
                s.steam.payment_ru = "Спасибо";
                // The helper pads game and name again, so the expected section has to overwrite
                // both with the trimmed forms.
                auto sec = section(3, "Аккаунт [{уровень}]");
                sec.game = "CS2";
                sec.name = "Prime";
                sec.title_en = "Account";
                sec.price = 100;
                sec.fields = {{"a", "1"}};
                s.steam.sections = {sec};
            }),
        normalised(
            "a blank delivery line takes the default",
            [](Settings& s) { s.steam.delivery = " \r\n "; }, [](Settings&) {}),
        normalised(
            "placeholders only inside an optional part",
            [](Settings& s) { s.steam.delivery = "Данные[ {Логин} / {пароль}]"; },
            [](Settings& s) { s.steam.delivery = "Данные[ {Логин} / {пароль}]"; }),
        refused(
            "a delivery line of 301 characters",
            [](Settings& s) { s.steam.delivery = "{логин}{пароль}" + repeat("ы", 286); },
            "Строка автовыдачи Steam длиннее 300 символов"),
        refused(
            "a delivery line without the password",
            [](Settings& s) { s.steam.delivery = "Логин: {логин} Пароль: {пароль_почты}"; },
            "В строке автовыдачи Steam нужны {логин} и {пароль}"),
        refused(
            "a link in the English payment text",
            [](Settings& s) { s.steam.payment_en = "see https://x"; },
            "В тексте «Сообщение после оплаты, EN» похоже на контакт или ссылку. Zuvelo это "
            "запрещает (п. 1.1 и 2.1.12)"),
        refused(
            "31 sections",
            [](Settings& s) {
                // The sections share node 0, so they are repeats too; the limit of 30 has to be
                // reported before that.
                for (std::uint64_t id = 1; id <= 31; ++id)
                    s.steam.sections.push_back(section(0, ""));
            },
            "В Steam Accounts можно настроить до 30 разделов"),
        refused(
            "a repeated section",
            [](Settings& s) {
                s.steam.sections = {section(3, ""), section(3, "")};
            },
            "В Steam Accounts повторяется раздел"),
        refused(
            "a section title of 301 characters",
            [](Settings& s) { s.steam.sections = {section(3, repeat("н", 301))}; },
            "Название для «CS2 · Prime» длиннее 300 символов"),
        refused(
            "a section title with a link",
            [](Settings& s) { s.steam.sections = {section(3, "www.shop")}; },
            "В названии для «CS2 · Prime» похоже на контакт или ссылку. Zuvelo это запрещает "
            "(п. 1.1 и 2.1.12)"),
        refused(
            "a section title showing the email",
            [](Settings& s) {
                auto sec = section(3, "");
                // The placeholder is caught despite its capital letter and the square brackets of
                // an optional part.
                sec.title_en = "Account [{Почта}]";
                s.steam.sections = {sec};
            },
            "В названии для «CS2 · Prime» нельзя показывать логин, пароль и почту"),
        refused(
            "41 fields",
            [](Settings& s) {
                auto sec = section(3, "");
                // The index makes each key different; equal keys would overwrite one another in
                // the map and never reach 41.
                for (int i = 0; i < 41; ++i) sec.fields["f" + std::to_string(i)] = "v";
                s.steam.sections = {sec};
            },
            "У раздела «CS2 · Prime» слишком много полей"),
    });
    // Exactly 30 sections pass. They need different ids here, since a repeated section is refused.
    Settings thirty = default_settings();
    for (std::uint64_t id = 1; id <= 30; ++id) thirty.steam.sections.push_back(section(id, ""));
    EXPECT_TRUE(validate_settings(thirty).ok());
}

}  // namespace
}  // namespace zl::autopilot

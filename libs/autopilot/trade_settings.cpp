/*
 * Supplies the starting content of the trade section and turns JSON key text into field positions.
 * The default functions also serve as the defaults of the JSON records, which is why changing a
 * text here changes what those records start from. The key matchers compare nothing themselves:
 * they hand the key to the field tuples in trade_settings_json.hpp, so the accepted names are kept
 * in one place.
 */
#include "autopilot/trade_settings.hpp"

#include "autopilot/trade_settings_json.hpp"

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
namespace {

// Host of the Steam community site named in the default buyer text.
constexpr const char* steam_community_host = "steamcommunity.com";

}  // namespace

// The braces and square brackets are ordinary characters here; nothing in this function expands
// them. In the caption lines of the descriptions the line feed sits inside the brackets together
// with its placeholder, so a bracketed stretch covers its whole line.
TradeCreator default_trade_creator() {
    TradeCreator creator;
    creator.title_ru =
        "⭐ {предмет}[ ({износ})] ⚡ Моментальная выдача 24/7 🤖";
    // The English title has no wear part, and the English description uses the "_en" placeholders
    // for item and rarity but shares the stickers placeholder with the Russian one.
    creator.title_en = "⭐ {предмет_en} ⚡ Instant delivery 24/7 🤖";
    creator.desc_ru =
        "🎁 {предмет}[ ({износ})]\n[💎 Редкость: {редкость}\n][🏷 Наклейки: {наклейки}\n][📛 "
        "Ярлык: {ярлык}\n]\n⚡ Выдача автоматическая, 24/7. После оплаты пришлите в чат "
        "ссылку на обмен Steam, и бот сразу отправит предложение обмена.\n🔒 Нужен "
        "мобильный Steam Guard, иначе Steam задержит обмен до 15 дней.\n🛡 Steam ставит "
        "на полученные предметы защиту обмена: 7 дней их нельзя передать или продать.\n✅ "
        "Получили предмет? Подтвердите, пожалуйста, заказ.";
    creator.desc_en =
        "🎁 {предмет_en}\n[💎 Rarity: {редкость_en}\n][🏷 Stickers: {наклейки}\n]\n⚡ "
        "Automatic delivery 24/7. After payment, send your Steam trade link to the chat "
        "and the bot will send a trade offer right away.\n🔒 Steam Guard Mobile "
        "Authenticator is required, otherwise Steam holds the trade for up to 15 "
        "days.\n🛡 Steam applies trade protection to received items: they cannot be "
        "traded or sold for 7 days.\n✅ Got the item? Please confirm the order.";
    creator.active = true;
    return creator;
}

// Only the texts and the creator are assigned. Switches, the expiry of 12 hours and the empty lot
// list come from the member initialisers of Trade, so a new default for those belongs in the
// struct.
Trade default_trade_settings() {
    Trade trade;
    trade.offer_message = "Zuvelo заказ #{заказ}";
    // The explicit std::string is needed because the host is a plain character pointer: a literal
    // and a pointer cannot be joined with "+".
    trade.ask_text =
        std::string(
            "Спасибо за покупку! 🎁 Пришлите сюда вашу ссылку на обмен Steam, и я сразу "
            "отправлю {предмет}. Ссылка есть в Steam: Инвентарь → Предложения обмена → «Кто "
            "может отправлять мне предложения обмена?», или на странице ") +
        steam_community_host + "/my/tradeoffers/privacy";
    trade.confirm_text =
        "Нашёл аккаунт Steam «{ник}». Отправить {предмет} на него? Ответьте «да» или "
        "пришлите другую ссылку.";
    trade.link_text =
        "Не получается отправить обмен по этой ссылке: {причина}. Проверьте ссылку, "
        "откройте инвентарь в настройках приватности Steam и пришлите ссылку ещё раз.";
    trade.hold_text =
        "На аккаунте «{ник}» нет мобильного Steam Guard, поэтому Steam придержит обмен "
        "на {дней}. Чтобы получить предмет сразу, подключите Steam Guard в приложении "
        "Steam и пришлите ссылку ещё раз. Если готовы подождать, ответьте «да».";
    trade.sent_text =
        "Отправил обмен 🎁 {предмет} на аккаунт «{ник}». Примите его в Steam: Инвентарь → "
        "Предложения обмена. Обмен действует {часы}.";
    trade.done_text =
        "Обмен принят ✅ {предмет} уже в вашем инвентаре. Если всё в порядке, "
        "подтвердите, пожалуйста, выполнение заказа 🙏";
    trade.declined_text =
        "Обмен не состоялся: {причина}. Если это ошибка, пришлите ссылку на обмен ещё "
        "раз, и я отправлю новый.";
    trade.wait_text =
        "Обмен задерживается, продавец уже разбирается. Напишу сюда, как только всё "
        "будет готово.";
    trade.refund_text = "Простите, {предмет} закончился, пока шла оплата. Деньги уже вернул.";
    // Without this the four creator texts would stay empty, since the member initialisers give
    // them no content.
    trade.creator = default_trade_creator();
    return trade;
}
// clang-format on

std::optional<std::size_t> match_trade_settings_key(std::string_view key) {
    // Keys are the camel-case JSON names, so "expireHours" matches while the member spelling
    // "expire_hours" does not.
    return core::json_record_key_index<Trade>(key);
}

std::optional<std::size_t> match_trade_lot_key(std::string_view key) {
    return core::json_record_key_index<TradeLot>(key);
}

std::optional<std::size_t> match_trade_creator_key(std::string_view key) {
    return core::json_record_key_index<TradeCreator>(key);
}

}  // namespace zl::autopilot

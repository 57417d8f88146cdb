/*
 * Supplies the default settings with their Russian buyer texts and looks up setting keys and
 * enumeration names. The two default builders start from the struct initialisers and fill in
 * texts, the Telegram one taking its gifts section from the gifts one; the JSON tables in
 * telegram_settings_json.hpp call both for their defaults(). The matchers search those same
 * tables, so a key or name is spelled in one place.
 */
#include "autopilot/telegram_settings.hpp"

#include "autopilot/telegram_settings_json.hpp"

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
namespace {

// Shared by the Stars and the gifts delivery; each section keeps its own copy.
constexpr const char* missing_username_text =
    "Не нашёл аккаунт @{ник} в Telegram 🤔 Проверьте ник и пришлите его ещё раз.";

}  // namespace

// Sets the six texts alone. Numbers, flags and lists keep the values of the struct, such as
// star_rub 1.25 and low_balance 500, and `note` stays empty. A plain Gifts{} has empty texts, so
// it is not equal to this result.
Gifts default_gifts_settings() {
    Gifts gifts;
    gifts.ask_text =
        "Спасибо за заказ! 🎁 Напишите сюда ник в Telegram, начиная с @, кому отправить "
        "{подарок}.";
    gifts.confirm_text =
        "Нашёл в Telegram: {имя} (@{ник}). Отправить {подарок} на этот аккаунт? Ответьте "
        "«да» или пришлите другой ник.";
    gifts.done_text =
        "Готово ✅ Отправил {подарок} на @{ник}. Подарок уже в профиле, проверьте и "
        "подтвердите, пожалуйста, выполнение заказа.";
    gifts.missing_text = missing_username_text;
    gifts.closed_text =
        "Аккаунт @{ник} не принимает такие подарки: это закрыто в настройках приватности "
        "Telegram. Разрешите подарки или пришлите другой ник.";
    gifts.fail_text =
        "Автоматически отправить подарок не получилось, я уже разбираюсь и скоро напишу 🙏";
    return gifts;
}

// These texts name the product {товар}, where the gifts texts say {подарок}; a text copied between
// the sections has to change its placeholder too.
Telegram default_telegram_settings() {
    Telegram telegram;
    // Without this step the nested section would be a bare Gifts{} with empty texts.
    telegram.gifts = default_gifts_settings();
    telegram.ask_text =
        "Спасибо за заказ! 🙌 Напишите сюда ваш ник в Telegram, начиная с @, и я сразу "
        "отправлю {товар}.";
    telegram.paid_text = "Оплату получил ✅ Бот уже выдаёт заказ, обычно это занимает до минуты.";
    telegram.start_text =
        "Оплату получил ✅ Отправляю {товар} на @{ник}, это займёт несколько секунд.";
    telegram.confirm_text =
        "Нашёл в Telegram: {имя} (@{ник}). Отправить {товар} на этот аккаунт? Ответьте "
        "«да» или пришлите другой ник.";
    telegram.done_text =
        "Готово ✅ Отправил {товар} на @{ник}. Проверьте Telegram, а если всё на месте, "
        "подтвердите, пожалуйста, выполнение заказа.";
    telegram.missing_text = missing_username_text;
    // Names the minimum of 50 stars twice, as the limit and in the advice, so both places have to
    // change together.
    telegram.small_text =
        "В заказе {количество}, а Telegram продаёт звёзды от 50 штук за раз. Деньги "
        "вернул, оформите, пожалуйста, заказ от 50 звёзд 🙏";
    telegram.fail_text = "Автоматически выдать не получилось, я уже разбираюсь и скоро напишу 🙏";
    telegram.funds_text =
        "Оплату получил, заказ в очереди на отправку. Пришлю {товар} автоматически в "
        "ближайшее время, а если не получится, верну деньги 🙏";
    telegram.funds_refund_text =
        "Не получилось отправить {товар} вовремя, поэтому вернул деньги. Извините за "
        "ожидание 🙏";
    return telegram;
}
// clang-format on

std::optional<std::size_t> match_telegram_settings_key(std::string_view key) {
    // Takes the JSON key and not the member name: "tonRubAt" is found, "ton_rub_at" gives nothing.
    return core::json_record_key_index<Telegram>(key);
}

std::optional<std::size_t> match_gifts_settings_key(std::string_view key) {
    return core::json_record_key_index<Gifts>(key);
}

std::optional<std::size_t> match_tg_lot_key(std::string_view key) {
    return core::json_record_key_index<TgLot>(key);
}

std::optional<std::size_t> match_gift_lot_key(std::string_view key) {
    return core::json_record_key_index<GiftLot>(key);
}

std::optional<std::size_t> match_nft_lot_key(std::string_view key) {
    return core::json_record_key_index<NftLot>(key);
}

namespace {

// E cannot be deduced from the argument, so each caller names it, and it needs a JsonEnum
// specialisation. "ton" is a name in both WalletScheme and WalletCoin; E decides which of the two
// it becomes.
template <class E>
core::JsonResult<E> match_variant_name(std::string_view name) {
    if (const auto value = core::json_enum_from_name<E>(name)) return *value;
    return core::JsonError{core::json_unknown_variant_text(name, core::JsonEnum<E>::names)};
}

}  // namespace

core::JsonResult<WalletVersion> match_wallet_version_name(std::string_view name) {
    return match_variant_name<WalletVersion>(name);
}

core::JsonResult<WalletScheme> match_wallet_scheme_name(std::string_view name) {
    return match_variant_name<WalletScheme>(name);
}

core::JsonResult<PriceMode> match_price_mode_name(std::string_view name) {
    return match_variant_name<PriceMode>(name);
}

core::JsonResult<WalletCoin> match_wallet_coin(std::string_view name) {
    return match_variant_name<WalletCoin>(name);
}

}  // namespace zl::autopilot

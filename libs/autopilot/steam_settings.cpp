/*
 * Builds the Steam section's default delivery and payment texts and resolves JSON keys for the
 * section and its entries.
 */
#include "autopilot/steam_settings.hpp"

#include "autopilot/steam_settings_json.hpp"

namespace zl::autopilot {

Steam build_default_steam_settings() {
    Steam steam;
    // The brackets enclose both email parts with their separators, so an account without email
    // data can drop the span as a whole.
    steam.delivery =
        "Логин Steam: {логин} | Пароль: {пароль}[ | Почта: {почта} | Пароль от почты: "
        "{пароль_почты}]";
    steam.payment_ru =
        "Спасибо за покупку! Данные для входа в заказе. После входа смените пароли от Steam и "
        "почты.";
    steam.payment_en =
        "Thanks for your purchase! Login details are in the order. Please change the Steam and "
        "email passwords after logging in.";
    // Currency and sections stay empty, and enabled stays false.
    return steam;
}

std::optional<std::size_t> match_steam_settings_key(std::string_view key) {
    return core::json_record_key_index<Steam>(key);
}

std::optional<std::size_t> match_steam_section_key(std::string_view key) {
    return core::json_record_key_index<SteamSection>(key);
}

}  // namespace zl::autopilot

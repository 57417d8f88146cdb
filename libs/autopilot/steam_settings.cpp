#include "autopilot/steam_settings.hpp"

namespace zl::autopilot {

Steam build_default_steam_settings() {
    Steam steam;
    steam.delivery =
        "Логин Steam: {логин} | Пароль: {пароль}[ | Почта: {почта} | Пароль от почты: "
        "{пароль_почты}]";
    steam.payment_ru =
        "Спасибо за покупку! Данные для входа в заказе. После входа смените пароли от Steam и "
        "почты.";
    steam.payment_en =
        "Thanks for your purchase! Login details are in the order. Please change the Steam and "
        "email passwords after logging in.";
    return steam;
}

}  // namespace zl::autopilot

/*
 * Supplies the default general, orders and raise settings and looks up JSON keys for them. The
 * lookups go through the same field tables that name these builders as their source of defaults.
 */
#include "autopilot/general_settings.hpp"

#include "autopilot/general_settings_json.hpp"

namespace zl::autopilot {

General build_default_general_settings() {
    return General{};
}

// Only the text needs setting, since the member initialisers cover the rest.
Orders build_default_orders_settings() {
    Orders orders;
    orders.ticket_text =
        "Здравствуйте! Прошу подтвердить заказы, которые покупатели забыли подтвердить: "
        "{заказы}.";
    return orders;
}

Raise build_default_raise_settings() {
    return Raise{};
}

std::optional<std::size_t> match_general_settings_key(std::string_view key) {
    return core::json_record_key_index<General>(key);
}

std::optional<std::size_t> match_orders_settings_key(std::string_view key) {
    return core::json_record_key_index<Orders>(key);
}

std::optional<std::size_t> match_raise_settings_key(std::string_view key) {
    return core::json_record_key_index<Raise>(key);
}

}  // namespace zl::autopilot

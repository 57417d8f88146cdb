/*
 * Describes the three settings sections for generic JSON record code, one specialisation per
 * struct. Each one pairs JSON keys with member pointers and takes its defaults from the matching
 * builder function, so the default values themselves are not repeated here. The key matchers of
 * the settings code search these same tables.
 */
#pragma once

// Field tables of the general, orders and raise sections.

#include "autopilot/general_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::General> {
    using T = autopilot::General;
    static constexpr std::string_view expecting = "struct General";
    // Entries follow the declaration order of the struct, as the key matchers promise an index in
    // that order. Keep both in step when adding a field.
    static constexpr auto fields = std::tuple{
        field("autostart", &T::autostart),
        field("startMinimized", &T::start_minimized),
        field("notifyWithdraw", &T::notify_withdraw),
        field("notifyDump", &T::notify_dump),
        field("notifyRaise", &T::notify_raise),
        field("notifyOrders", &T::notify_orders),
        field("notifyMessages", &T::notify_messages),
        field("keepOnline", &T::keep_online),
        field("autoTranslate", &T::auto_translate),
        field("dockAutoHide", &T::dock_auto_hide),
    };
    static T defaults() { return autopilot::build_default_general_settings(); }
};

template <>
struct JsonRecord<autopilot::Orders> {
    using T = autopilot::Orders;
    static constexpr std::string_view expecting = "struct Orders";
    static constexpr auto fields = std::tuple{
        field("restore", &T::restore),
        field("ticket", &T::ticket),
        field("ticketHours", &T::ticket_hours),
        field("ticketText", &T::ticket_text),
    };
    // The builder matters here: a plain Orders{} would leave the ticket text empty.
    static T defaults() { return autopilot::build_default_orders_settings(); }
};

template <>
struct JsonRecord<autopilot::Raise> {
    using T = autopilot::Raise;
    static constexpr std::string_view expecting = "struct Raise";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("excludedNodes", &T::excluded_nodes),
    };
    static T defaults() { return autopilot::build_default_raise_settings(); }
};

}  // namespace zl::core

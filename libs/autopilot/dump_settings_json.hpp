/*
 * Binds the JSON keys of the dump settings to struct members, so generic record code can walk a
 * table instead of handling fields one by one. Each specialisation holds such a table of key and
 * member pointer pairs, together with the text naming the expected type and a source of default
 * values.
 */
#pragma once

#include "autopilot/dump_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::DumpLot> {
    using T = autopilot::DumpLot;
    static constexpr std::string_view expecting = "struct DumpLot";
    // The key strings are the JSON format: a member can be renamed freely, but a changed string no
    // longer matches existing data.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),
        field("nodeId", &T::node_id),
        field("title", &T::title),
        field("enabled", &T::enabled),
        field("min", &T::min),
        field("max", &T::max),
        field("step", &T::step),
        field("round", &T::round),
        field("intervalSecs", &T::interval_secs),
        field("keywords", &T::keywords),
        field("ignoreOffline", &T::ignore_offline),
        field("ignoreNoReviews", &T::ignore_no_reviews),
        field("minStars", &T::min_stars),
        field("ignoreFriends", &T::ignore_friends),
        field("onlyTargets", &T::only_targets),
        field("ignoreBelowMin", &T::ignore_below_min),
        field("raiseToMax", &T::raise_to_max),
        field("cost", &T::cost),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Dump> {
    using T = autopilot::Dump;
    static constexpr std::string_view expecting = "struct Dump";
    static constexpr auto fields = std::tuple{
        field("friends", &T::friends),
        field("targets", &T::targets),
        field("lots", &T::lots),
        field("currency", &T::currency),
    };
    // Defaults come from the settings builder here, while a lot above starts from its plain member
    // initialisers.
    static T defaults() { return autopilot::build_default_dump_settings(); }
};

}  // namespace zl::core

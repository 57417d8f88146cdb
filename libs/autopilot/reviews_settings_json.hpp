/*
 * Describes the two review records to the generic JSON code by pairing each key with a member and
 * naming the source of its defaults.
 */
#pragma once

#include "autopilot/reviews_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::ReviewTemplate> {
    using T = autopilot::ReviewTemplate;
    static constexpr std::string_view expecting = "struct ReviewTemplate";
    // Tuple order determines the index that key matching returns, so it must follow the member
    // order of the struct.
    static constexpr auto fields = std::tuple{
        field("stars", &T::stars),
        field("enabled", &T::enabled),
        field("text", &T::text),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Reviews> {
    using T = autopilot::Reviews;
    static constexpr std::string_view expecting = "struct Reviews";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),     field("replyOld", &T::reply_old),
        field("templates", &T::templates), field("askEnabled", &T::ask_enabled),
        field("askText", &T::ask_text),
    };
    // The section starts from its full defaults, texts and five templates included, unlike a
    // single template, whose text starts empty.
    static T defaults() { return autopilot::build_default_reviews_settings(); }
};

}  // namespace zl::core

/*
 * Describes the auto-reply structs to the generic JSON record code by specialising JsonRecord.
 * Each description pairs the JSON keys with pointers to their members and supplies a default
 * object. AutoReply holds lists of the other two types, whose specialisations are declared before
 * it. The position in `fields` is also the index the key matchers return, so the entries follow
 * the order of the struct members.
 */
#pragma once

#include "autopilot/autoreply_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::ReplyRule> {
    using T = autopilot::ReplyRule;
    static constexpr std::string_view expecting = "struct ReplyRule";
    static constexpr auto fields = std::tuple{
        field("id", &T::id),
        field("enabled", &T::enabled),
        field("name", &T::name),
        field("triggers", &T::triggers),
        field("wholeWord", &T::whole_word),
        field("text", &T::text),
        field("cooldownMinutes", &T::cooldown_minutes),
    };
    // T{} is an enabled rule, unlike one from make_reply_rule, which is disabled.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::OrderVariant> {
    using T = autopilot::OrderVariant;
    static constexpr std::string_view expecting = "struct OrderVariant";
    static constexpr auto fields = std::tuple{
        field("id", &T::id),
        field("keywords", &T::keywords),
        field("text", &T::text),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::AutoReply> {
    using T = autopilot::AutoReply;
    static constexpr std::string_view expecting = "struct AutoReply";
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("greetingEnabled", &T::greeting_enabled),
        field("greeting", &T::greeting),
        field("awayEnabled", &T::away_enabled),
        field("awayFrom", &T::away_from),
        field("awayTo", &T::away_to),
        field("away", &T::away),
        field("rules", &T::rules),
        field("paidEnabled", &T::paid_enabled),
        field("paid", &T::paid),
        field("paidVariants", &T::paid_variants),
        field("confirmedEnabled", &T::confirmed_enabled),
        field("confirmed", &T::confirmed),
    };
    // A bare T{} would have empty texts and no rules; this call brings the ready texts and the
    // three sample rules.
    static T defaults() { return autopilot::default_autoreply_settings(); }
};

}  // namespace zl::core

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/json_record.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/raise.hpp"
#include "zuvelo/save.hpp"

// What the lots commands answer with, as records the command table writes.
namespace zl::app {

// One offer of the seller's profile as `lots_mine` sends it: the catalogue's keys are null
// for a section the catalogue does not know, the price null when it is not a number.
struct OwnLot {
    std::uint64_t id = 0;
    std::uint64_t nodeId = 0;
    std::string nodeName;
    std::string title;
    std::optional<double> price;
    std::string currency;
    std::optional<std::uint64_t> gameId;
    std::optional<std::string> game;
    std::optional<std::string> region;
    std::optional<std::string> section;
};

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::market::SaveAnswer> {
    using R = zl::market::SaveAnswer;
    static constexpr std::string_view expecting = "struct SaveAnswer";
    static constexpr auto fields = std::tuple{
        field("done", &R::done),
        field("error", &R::error),
        field("errors", &R::errors),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::RaiseOutcome> {
    using R = zl::market::RaiseOutcome;
    static constexpr std::string_view expecting = "struct RaiseOutcome";
    static constexpr auto fields = std::tuple{
        field("raised", &R::raised),
        field("wait", &R::wait),
        field("message", &R::message),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::PaymentMethod> {
    using R = zl::market::PaymentMethod;
    static constexpr std::string_view expecting = "struct PaymentMethod";
    static constexpr auto fields = std::tuple{
        field("name", &R::name),
        field("price", &R::price),
        field("unit", &R::unit),
        field("factors", &R::factors),
    };
    static R defaults() { return {}; }
};

// The calculator's methods go out without their unit text.
template <>
struct zl::core::JsonRecord<zl::market::CalcMethod> {
    using R = zl::market::CalcMethod;
    static constexpr std::string_view expecting = "struct CalcMethod";
    static constexpr auto fields = std::tuple{
        field("name", &R::name),
        field("price", &R::price),
        field("currency", &R::currency),
        field("pos", &R::position),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::OwnLot> {
    using R = zl::app::OwnLot;
    static constexpr std::string_view expecting = "struct OwnLot";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),           field("nodeId", &R::nodeId), field("nodeName", &R::nodeName),
        field("title", &R::title),     field("price", &R::price),   field("currency", &R::currency),
        field("gameId", &R::gameId),   field("game", &R::game),     field("region", &R::region),
        field("section", &R::section),
    };
    static R defaults() { return {}; }
};

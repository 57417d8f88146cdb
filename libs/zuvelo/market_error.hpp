#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace zl::market {

// The marketplace client's error. The order of the kinds is their number.
struct MarketError {
    enum class Kind : std::uint8_t {
        InvalidKey,
        Unauthorized,
        Banned,
        Revoked,
        RateLimited,
        Network,   // text
        Status,    // status
        Redirect,  // text: the address
        Parse,     // text
        Other,     // text
    };

    Kind kind = Kind::Other;
    std::string text;
    std::uint16_t status = 0;

    static MarketError invalid_key() { return {Kind::InvalidKey, {}, 0}; }
    static MarketError unauthorized() { return {Kind::Unauthorized, {}, 0}; }
    static MarketError banned() { return {Kind::Banned, {}, 0}; }
    static MarketError revoked() { return {Kind::Revoked, {}, 0}; }
    static MarketError rate_limited() { return {Kind::RateLimited, {}, 0}; }
    static MarketError network(std::string text) { return {Kind::Network, std::move(text), 0}; }
    static MarketError http_status(std::uint16_t code) { return {Kind::Status, {}, code}; }
    static MarketError redirect(std::string address) {
        return {Kind::Redirect, std::move(address), 0};
    }
    static MarketError parse(std::string text) { return {Kind::Parse, std::move(text), 0}; }
    static MarketError other(std::string text) { return {Kind::Other, std::move(text), 0}; }

    bool operator==(const MarketError&) const = default;
};

// The Russian sentence the seller sees for the error.
std::string format_market_error(const MarketError& error);
// The same with its first letter upper-cased, as a failed item of a batch shows it.
std::string capitalize_error_text(const MarketError& error);

// The kind of AppError each MarketError becomes.
core::ErrorKind market_error_kind(const MarketError& error);
// The message's first letter upper-cased.
core::AppError convert_client_error(MarketError error);
// The message kept as the client wrote it.
core::AppError classify_client_error(const MarketError& error);

}  // namespace zl::market

#pragma once

#include <string>

#include "core/app_error.hpp"

namespace zl::steam {

// Every failure of the Steam side; it becomes an AppError only at a command's edge.
struct SteamError {
    enum class Kind { Invalid, Rejected, Network, Parse };
    Kind kind = Kind::Network;
    std::string text;

    static SteamError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
    static SteamError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
    static SteamError network(std::string text) { return {Kind::Network, std::move(text)}; }
    static SteamError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
    bool operator==(const SteamError&) const = default;
};

// "invalid"/"rejected" keep the text, "network" reads "Steam не ответил: <text>", "parse"
// "Steam ответил непонятно: <text>"; the first letter upper-cased like every AppError.
core::AppError describe_steam_error(SteamError error);

}  // namespace zl::steam

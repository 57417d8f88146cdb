/*
 * Turns a Steam-side failure into the application's own error, passing invalid and rejected texts
 * on as they came and putting a Russian lead-in before network and parse texts.
 */
#include "steam/steam_error.hpp"

#include <utility>

namespace zl::steam {

core::AppError describe_steam_error(SteamError error) {
    using core::ErrorKind;
    switch (error.kind) {
        case SteamError::Kind::Invalid:
            return core::make_app_error(ErrorKind::Invalid, std::move(error.text));
        case SteamError::Kind::Rejected:
            return core::make_app_error(ErrorKind::Rejected, std::move(error.text));
        case SteamError::Kind::Network:
            return core::make_app_error(ErrorKind::Network, "Steam не ответил: " + error.text);
        case SteamError::Kind::Parse:
            break;
    }
    // Parse breaks out to here, so each path returns a value.
    return core::make_app_error(ErrorKind::Parse, "Steam ответил непонятно: " + error.text);
}

}  // namespace zl::steam

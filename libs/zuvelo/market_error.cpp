/*
 * Translates a MarketError into the sentence shown to the seller and into the application's error
 * kind. Both translations switch on the error's kind; the text or status is used only for the
 * kinds that carry one. The two AppError builders combine these results and differ in how the
 * message's first letter is treated.
 */
#include "zuvelo/market_error.hpp"

#include "core/text.hpp"

namespace zl::market {

// Most fixed sentences start in lower case so that they can follow other words;
// capitalize_error_text serves the places where one stands alone.
std::string format_market_error(const MarketError& error) {
    using Kind = MarketError::Kind;
    switch (error.kind) {
        case Kind::InvalidKey:
            return "ключ должен состоять из 32 строчных латинских букв и цифр";
        case Kind::Unauthorized:
            return "Zuvelo не принял ключ: сессия не найдена или истекла";
        case Kind::Banned:
            return "аккаунт Zuvelo заблокирован";
        case Kind::Revoked:
            return "владелец закрыл вам доступ к аккаунту";
        case Kind::RateLimited:
            return "Zuvelo просит подождать: слишком много запросов";
        case Kind::Network:
            return "нет связи с Zuvelo: " + error.text;
        case Kind::Status:
            return "Zuvelo ответил кодом " + std::to_string(error.status);
        case Kind::Redirect:
            return "неожиданный переход на " + error.text;
        case Kind::Parse:
            return "не удалось разобрать страницу Zuvelo: " + error.text;
        case Kind::Other:
            return error.text;
    }
    // Reached only if `kind` holds a value outside the enumeration. With no default label,
    // compilers that check switches can report a newly added kind.
    return error.text;
}

core::ErrorKind market_error_kind(const MarketError& error) {
    using Kind = MarketError::Kind;
    using core::ErrorKind;
    switch (error.kind) {
        case Kind::InvalidKey:
            return ErrorKind::InvalidKey;
        case Kind::Unauthorized:
            return ErrorKind::Unauthorized;
        case Kind::Banned:
            return ErrorKind::Banned;
        case Kind::Revoked:
            return ErrorKind::Revoked;
        // Rate limiting shares the network kind, so after conversion only the message tells the
        // two apart.
        case Kind::RateLimited:
        case Kind::Network:
            return ErrorKind::Network;
        case Kind::Status:
            // Server-side failures count as network trouble: 503 becomes Network, while 404
            // becomes Internal.
            return error.status >= 500 ? ErrorKind::Network : ErrorKind::Internal;
        case Kind::Redirect:
            return ErrorKind::Internal;
        case Kind::Parse:
            return ErrorKind::Parse;
        case Kind::Other:
            return ErrorKind::Rejected;
    }
    return ErrorKind::Internal;
}

std::string capitalize_error_text(const MarketError& error) {
    return core::upper_first(format_market_error(error));
}

// The kind and the message are both derived from the same unchanged error, so the order in which
// the arguments are evaluated does not matter.
core::AppError convert_client_error(MarketError error) {
    return core::make_app_error(market_error_kind(error), format_market_error(error));
}

core::AppError classify_client_error(const MarketError& error) {
    return core::make_app_error_kept(market_error_kind(error), format_market_error(error));
}

}  // namespace zl::market

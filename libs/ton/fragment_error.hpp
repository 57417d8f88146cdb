#pragma once

#include <optional>
#include <string>
#include <variant>

#include "autopilot/product.hpp"
#include "autopilot/telegram_settings.hpp"
#include "core/app_error.hpp"

// The error value of the wallet and TON code; the interface shows its text.
namespace zl::ton {

// A phrase that gives no wallet, or a wallet that cannot be built.
struct WalletFailure {
    std::string message;
    bool operator==(const WalletFailure&) const = default;
};

// A product that Fragment does not sell.
struct ProductFailure {
    std::string message;
    bool operator==(const ProductFailure&) const = default;
};

// Not enough money on the wallet for a delivery.
struct Funds {
    autopilot::WalletCoin coin = autopilot::WalletCoin::Ton;
    double balance = 0;
    double needed = 0;
    bool operator==(const Funds&) const = default;
};

// toncenter answered with an error or stayed overloaded: "сеть TON: " and the text.
struct TonFailure {
    std::string message;
    bool operator==(const TonFailure&) const = default;
};

// The request got no answer: "нет связи: " and the HTTP client's description.
struct NetworkFailure {
    std::string message;
    bool operator==(const NetworkFailure&) const = default;
};

// The Telegram proxy failed; the text alone.
struct ProxyFailure {
    std::string message;
    bool operator==(const ProxyFailure&) const = default;
};

struct FragmentError {
    std::variant<WalletFailure, ProductFailure, Funds, TonFailure, NetworkFailure, ProxyFailure>
        detail;
    bool operator==(const FragmentError&) const = default;
};

inline FragmentError wallet_failure(std::string message) {
    return {WalletFailure{std::move(message)}};
}

// The text the seller sees.
std::string fragment_error_text(const FragmentError& error);

// Kind "rejected" with the text exactly as shown (its first letter kept).
core::AppError fragment_error_to_app_error(const FragmentError& error);

// The product check of the telegram lots as a FragmentError.
std::optional<FragmentError> check_fragment_product(const autopilot::Product& product);

}  // namespace zl::ton

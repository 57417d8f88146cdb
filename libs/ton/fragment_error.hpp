#pragma once

#include <optional>
#include <string>
#include <variant>

#include "autopilot/product.hpp"
#include "autopilot/telegram_settings.hpp"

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

struct FragmentError {
    std::variant<WalletFailure, ProductFailure, Funds> detail;
    bool operator==(const FragmentError&) const = default;
};

inline FragmentError wallet_failure(std::string message) {
    return {WalletFailure{std::move(message)}};
}

// The text the seller sees.
std::string fragment_error_text(const FragmentError& error);

// The product check of the telegram lots as a FragmentError.
std::optional<FragmentError> check_fragment_product(const autopilot::Product& product);

}  // namespace zl::ton

/*
 * Turns the failures of a Fragment purchase into one sentence and wraps that sentence as an
 * application error. The text is chosen by the type held in the error's variant: most kinds pass
 * their message on, some gain a prefix, and a lack of funds is composed from its numbers. The
 * product check feeds the same path by producing a ProductFailure.
 */
#include "ton/fragment_error.hpp"

#include <array>
#include <charconv>
#include <string_view>

#include "autopilot/validate_product.hpp"

namespace zl::ton {
namespace {

// Two decimals with a dot whatever the process locale says.
std::string two_decimals(double amount) {
    std::array<char, 64> buffer{};
    // 12.5 becomes "12.50". An amount too long for the 64 characters, such as 1e70, gives "?"
    // rather than a cut number.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount,
                                            std::chars_format::fixed, 2);
    if (error != std::errc{}) return "?";
    return std::string(buffer.data(), end);
}

std::string_view coin_name(autopilot::WalletCoin coin) {
    return coin == autopilot::WalletCoin::Usdt ? "USDT" : "TON";
}

}  // namespace

std::string fragment_error_text(const FragmentError& error) {
    // std::visit needs a matching overload for each type in the variant, so a new kind of failure
    // must get one here.
    struct Text {
        std::string operator()(const WalletFailure& failure) const { return failure.message; }
        std::string operator()(const ProductFailure& failure) const { return failure.message; }
        std::string operator()(const TonFailure& failure) const {
            return "сеть TON: " + failure.message;
        }
        std::string operator()(const NetworkFailure& failure) const {
            return "нет связи: " + failure.message;
        }
        std::string operator()(const ProxyFailure& failure) const { return failure.message; }
        // A balance of 1.5 against 2.25 needed in TON reads "На кошельке 1.50 TON, нужно 2.25 TON
        // с комиссией сети".
        std::string operator()(const Funds& funds) const {
            const std::string_view coin = coin_name(funds.coin);
            std::string text = "На кошельке ";
            text += two_decimals(funds.balance);
            text += ' ';
            text += coin;
            text += ", нужно ";
            text += two_decimals(funds.needed);
            text += ' ';
            text += coin;
            text += " с комиссией сети";
            return text;
        }
    };
    return std::visit(Text{}, error.detail);
}

core::AppError fragment_error_to_app_error(const FragmentError& error) {
    // Whatever the failure, the kind is Rejected, so past this point only the text tells a network
    // failure from a lack of funds.
    return core::make_app_error_kept(core::ErrorKind::Rejected, fragment_error_text(error));
}

// An empty result means the product passed; a message from the check is the reason it did not.
std::optional<FragmentError> check_fragment_product(const autopilot::Product& product) {
    auto message = autopilot::check_telegram_product(product);
    if (!message) return std::nullopt;
    return FragmentError{ProductFailure{std::move(*message)}};
}

}  // namespace zl::ton

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// The seller's money on the fake marketplace: one wallet per account ("rub", "usd",
// "eur") in whole cents, and the answers of the withdrawal desk. A sent withdrawal lowers
// the wallet, so every later page (the balance page, another seller's lot) shows it.
class WithdrawDesk {
  public:
    struct Wallet {
        std::int64_t available = 0;  // cents
        std::int64_t total = 0;      // cents
        bool operator==(const Wallet&) const = default;
    };
    // A withdrawal the desk carried out.
    struct Sent {
        std::string currency;
        std::string channel;
        std::string wallet;
        std::optional<std::string> bank;
        std::string amount;  // "amount_int" as sent
        bool operator==(const Sent&) const = default;
    };

    WithdrawDesk();

    void set_wallet(const std::string& currency, std::int64_t available_cents,
                    std::int64_t total_cents);
    // Zero cents for an account the desk does not hold.
    Wallet wallet(std::string_view currency) const;

    // What the fee takes, in percent of the amount (3 at first).
    void set_fee_percent(double percent);
    // The "amount_ext" every calculation and preview answers, verbatim; none: the amount
    // after the fee.
    void set_receive_text(std::optional<std::string> text);
    // The fee text the withdrawal box shows for a channel ("card_rub": "7%, не менее 10
    // ₽").
    void set_fee_text(const std::string& channel, std::string text);
    // Previews report the two-factor protection, sends then ask for its code.
    void set_twofactor(bool on);
    // Every send refused with this message ({"error":1} without "msg" when empty), until
    // accept_sends().
    void refuse_sends(std::string message);
    void accept_sends();

    std::vector<Sent> sent() const;

    // The "data-balance-*" attributes of the payment select on another seller's lot.
    std::string lot_balance_attributes() const;

    // The pages' work, on the fields of a form.
    std::string balance_page_content(std::string_view csrf_token) const;
    std::string calc_answer(std::string_view body) const;
    std::string withdraw_answer(std::string_view body, std::string_view csrf_token);

  private:
    std::string receive_text(std::int64_t amount_cents) const;

    mutable std::mutex mutex_;
    std::map<std::string, Wallet, std::less<>> wallets_;
    double fee_percent_ = 3;
    std::optional<std::string> receive_text_;
    std::map<std::string, std::string, std::less<>> fee_texts_;
    bool twofactor_ = false;
    std::optional<std::string> refusal_;
    std::vector<Sent> sent_;
};

// "account/balance" with the withdrawal box, "withdraw/calc", "withdraw/withdraw", and
// the popular strip's section, whose showcase holds only the seller's own offer.
void add_withdraw_pages(FakeMarket& market);

// Cents written the way the marketplace's pages write them: "1500,50", "1200".
std::string fake_cents_text(std::int64_t cents, char point = ',');

}  // namespace zl::fakes

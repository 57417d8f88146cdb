#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

class FakeMarket;

// One of the seller's offers as the marketplace keeps it.
struct FakeOffer {
    std::uint64_t id = 0;
    std::string title;
    double price = 0;
    std::string unit = "₽";
    std::optional<std::uint64_t> amount;
    std::string server;  // empty: the section has no server column
    bool auto_delivery = false;
    bool active = true;
    std::string secrets;  // the auto-delivery lines, as the editor's text area holds them
    bool deactivate_after_sale = false;
};

// Another seller's offer on a section's showcase.
struct FakeRival {
    std::uint64_t id = 0;
    std::uint64_t seller = 0;
    double price = 0;
};

// A parameter of a section's lot form: a list under "fields[<field>]".
struct FakeParam {
    std::string field;
    std::string label;
    std::vector<std::pair<std::string, std::string>> options;  // value, label
};

// One section (node) of the seller's offers; its showcase lists the rivals' offers first,
// then the seller's own.
struct FakeSection {
    std::uint64_t node = 0;
    std::string name;
    std::uint64_t game_id = 0;
    std::vector<FakeOffer> offers;
    std::vector<FakeRival> rivals;
    // The profile shows only switched-on lots; false leaves the section off it.
    bool in_profile = true;
    // Set: the editor has the images field and its page announces this upload limit.
    std::optional<std::uint64_t> upload_limit;
    // The showcase shows the seller's own prices times this, as buyers see them.
    double markup = 1;
    // The section's editor has the auto-delivery switch and the secrets' text area, and
    // with `deactivate_after_sale` the switch that ends the lot after a sale.
    bool auto_delivery = false;
    bool deactivate_after_sale = false;
    std::vector<FakeParam> params;
};

// The seller's offers, changed by a test between two listings: the account's profile page
// ("users/<id>/"), the own-offers page ("lots/<node>/trade") and the showcase ("lots/<node>/")
// of each section are drawn from them at every request. The offer editor
// ("lots/offerEdit?offer=" or "?node=") shows a stored offer or a new one, and "lots/offerSave"
// changes the store: a new offer gets the next id, a form with "deleted" "1" removes its
// offer, an empty price is refused with the field error [["price","Укажите цену"]]. Also
// answers "lots/raise" from a script.
class FakeLotStore {
  public:
    // Takes over the account's profile page of `market`.
    explicit FakeLotStore(FakeMarket& market);
    ~FakeLotStore();
    FakeLotStore(const FakeLotStore&) = delete;
    FakeLotStore& operator=(const FakeLotStore&) = delete;

    // Adds the section, or replaces the one with the same node.
    void put_section(FakeSection section);
    // The section leaves the profile; its own page then lists nothing.
    void remove_section(std::uint64_t node);
    // Every section leaves, as if the seller had no lots.
    void clear();
    void set_price(std::uint64_t offer, double price);
    // The offer as the store holds it now.
    std::optional<FakeOffer> find_offer(std::uint64_t offer) const;
    // The section of a stored offer.
    std::optional<std::uint64_t> section_of(std::uint64_t offer) const;
    // The new-offer editor of the section answers «Доступ запрещён» instead of a form.
    void deny_new_offers(std::uint64_t node);
    // The bodies of the forms posted to "lots/offerSave" so far.
    std::vector<std::string> saved_forms() const;

    // A save whose "fields[summary][ru]" is `title` is refused with [[field, message]].
    void refuse_title(std::string title, std::string field, std::string message);
    // The saves (counted from 0) answered {"done":false} with no reason.
    void leave_unconfirmed(std::set<std::size_t> numbers);
    // The offer stays on (or off) whatever its saved form says.
    void keep_active(std::uint64_t offer, bool active);
    // The saves (counted from 0 over this store's life) answered 429 instead.
    void rate_limit_saves(std::set<std::size_t> numbers);
    // The same for the editor pages.
    void rate_limit_editors(std::set<std::size_t> numbers);
    // The saves (counted from 0) that change the store as usual, after which their
    // connection closes without an answer.
    void lose_answers(std::set<std::size_t> numbers);
    // Called on the fake's thread with each save's number (from 0) as it arrives, under the
    // store's lock: the hook must not call the store.
    void on_save(std::function<void(std::size_t)> hook);

    // Every later own-offers page answers after this real delay (a slow marketplace).
    void set_trade_delay(std::chrono::milliseconds delay);
    // The own-offers pages of these sections answer after their own delays instead; an
    // empty map ends them.
    void set_trade_delays(std::map<std::uint64_t, std::chrono::milliseconds> delays);
    // Called on the fake's thread as each own-offers request arrives.
    void on_trade_read(std::function<void(std::uint64_t node)> hook);

    // The next "lots/raise" answers, in order; afterwards {"msg":"Предложения подняты"}.
    void answer_raise(Response answer);
    // The bodies of the raise forms posted so far.
    std::vector<std::string> raise_forms() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    FakeMarket& market_;
};

// A section of `count` offers with ids from `first_id`, priced 100, 101, ...
FakeSection numbered_section(std::uint64_t node, std::string name, std::uint64_t first_id,
                             std::size_t count);

}  // namespace zl::fakes

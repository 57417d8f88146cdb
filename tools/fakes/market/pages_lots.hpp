#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
};

// One section (node) of the seller's offers.
struct FakeSection {
    std::uint64_t node = 0;
    std::string name;
    std::uint64_t game_id = 0;
    std::vector<FakeOffer> offers;
};

// The seller's offers, changed by a test between two listings: the account's profile page
// ("users/<id>/") and the own-offers page of each section ("lots/<node>/trade") are drawn
// from them at every request. Also answers "lots/raise" from a script.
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
    void set_price(std::uint64_t offer, double price);

    // Every later own-offers page answers after this real delay (a slow marketplace).
    void set_trade_delay(std::chrono::milliseconds delay);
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

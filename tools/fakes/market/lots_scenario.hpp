#pragma once

#include <nlohmann/json.hpp>

namespace zl::fakes {

class FakeMarket;
class FakeLotStore;

// Loads the seller's lots and the catalogue a test describes. Keys, each optional:
//   "games"         [{id, name, sections: [{node, name, profile, autoDelivery,
//                   deactivateAfterSale, params, offers: [{id, title, price, amount, server,
//                   auto, active}]}]}]: every section goes to the store ("profile": false
//                   keeps it off the profile, like a section whose lots are all switched off;
//                   "autoDelivery" gives its editor the auto-delivery fields; "params"
//                   [{field, label, options: [[value, label]]}] its lists) and the main
//                   page's catalogue lists these games; sections an earlier scenario put in
//                   leave
//   "tradeDelayMs"  the delay of every own-offers page from now on
//   "tradeDelays"   {node: ms}: the delays of these sections' own-offers pages instead ({}
//                   ends them)
// Throws std::invalid_argument on an unknown key, nlohmann's errors on a wrong kind.
void load_lots_scenario(FakeMarket& market, FakeLotStore& store, const nlohmann::json& scenario);

}  // namespace zl::fakes

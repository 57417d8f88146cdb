#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// The skins service as the program's server keeps it:
//   GET  /api/v1/skins/key            -> {"hint": text, "key": bool}
//   POST /api/v1/skins/key {"key"}    -> the same after storing (an empty key clears it)
//   POST /api/v1/skins/key/forget {}  -> {"hint": "", "key": false}
//   GET  /api/v1/skins/quote?name=N   -> {"name": N, "price": number|null}
//   GET  /api/v1/skins/search?q=Q     -> {"groups": [priced names holding Q]}
//   POST /api/v1/skins/value {"items": [{"count","name"}]}
//        -> {"items": [{"count","name","price"}], "missing": [{"count","name"}],
//            "total": sum of count*price, "updatedAt": 1735690000}
// A route given a scripted answer answers that instead.
class SkinsDesk {
  public:
    static bool serves(std::string_view path);
    Response answer(const Request& request);

    void set_price(std::string name, double price);
    // Route words: "key", "key/forget", "quote", "search", "value".
    void script(std::string route, Response answer);
    // The stored key, which the answers never show whole.
    std::string key() const;
    // {"prices": {name: price}, "answers": {route word: the body it answers from now on}}.
    void load_scenario(const nlohmann::json& scenario);

  private:
    nlohmann::json key_state() const;
    Response value(const nlohmann::json& body) const;

    mutable std::mutex mutex_;
    std::string key_;
    std::map<std::string, double> prices_;
    std::map<std::string, Response> scripted_;
};

}  // namespace zl::fakes

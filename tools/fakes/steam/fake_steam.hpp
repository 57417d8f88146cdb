#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// One inventory item as the fake lists it: an asset with its description.
struct FakeSkin {
    std::string market_hash_name;
    std::string name;
    std::string market_name;
    std::string icon = "icon-hash";  // "icon_url_large"
    bool tradable = true;
    bool marketable = true;
    std::string classid;  // made up from the position when empty
    std::string instanceid = "0";
};

struct FakeProfile {
    std::uint64_t steam_id = 0;
    std::string custom_name;  // also reachable under /id/<name>/ when set
    std::string name;
    std::string avatar;
};

// Steam over HTTPS on loopback, answering for its real host names:
//   GET /profiles/<id>/?xml=1, /id/<name>/?xml=1   the profile XML (an error document when
//                                                  unknown)
//   GET /inventory/<id>/730/2?l=..&count=..[&start_assetid=C]
//                                                  the page for cursor C ("" for the first),
//                                                  404 "null" when none is set
//   GET /economy/image/...                         a PNG picture, or the answer set for it
// Every request is in the log with its Host and Referer headers.
class FakeSteam {
  public:
    static constexpr std::string_view community_host = "steamcommunity.com";
    static constexpr std::array<std::string_view, 3> image_hosts = {
        "community.cloudflare.steamstatic.com", "community.akamai.steamstatic.com",
        "steamcommunity-a.akamaihd.net"};

    FakeSteam();
    ~FakeSteam();
    FakeSteam(const FakeSteam&) = delete;
    FakeSteam& operator=(const FakeSteam&) = delete;

    HttpServer& http() { return http_; }
    std::uint16_t port() const { return http_.port(); }
    std::string base_url() const { return http_.base_url(); }
    // "HOST:443:127.0.0.1:PORT" for every Steam host, and those joined with ",".
    std::vector<std::string> connect_to() const;
    std::string connect_to_text() const;

    void add_profile(FakeProfile profile);
    // A fixed answer for "/profiles/<id>/" or "/id/<name>/".
    void set_profile_answer(std::string path, Response answer);
    // The items split into pages of `per_page`; each page but the last says more_items and
    // names its last asset id, which is the next page's cursor.
    void set_inventory(std::uint64_t steam_id, const std::vector<FakeSkin>& items,
                       std::size_t per_page = 1000);
    // One page's answer as it goes out, for the cursor ("" for the first page).
    void set_inventory_page(std::uint64_t steam_id, std::string cursor, Response answer);
    // The answer of one image path (default: a small PNG).
    void set_image(std::string path, Response answer);
    // The default picture.
    static const std::string& png_bytes();

    // Requests whose path starts with `prefix`, oldest first.
    std::vector<Request> requests(std::string_view prefix = "/") const;

    // A test scenario: {"profiles": [{steamId, customName, name, avatar}],
    // "inventories": [{steamId, perPage, items: [{marketHashName, name, marketName, icon,
    // tradable, marketable}]}], "images": [{path, type, hex}]}; throws on anything else.
    void load_scenario(const nlohmann::json& scenario);

  private:
    Response profile(const Request& request);
    Response inventory(const Request& request);

    HttpServer http_;
    mutable std::mutex mutex_;
    std::vector<FakeProfile> profiles_;
    std::map<std::string, Response> profile_answers_;
    std::map<std::uint64_t, std::map<std::string, Response>> pages_;
    std::map<std::string, Response> images_;
};

// One inventory page body as Steam writes it.
nlohmann::json inventory_page_json(const std::vector<FakeSkin>& items, std::uint64_t first_asset,
                                   bool more);

}  // namespace zl::fakes

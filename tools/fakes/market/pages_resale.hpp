#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

class FakeMarket;

// The marketplace's image host: HTTPS on 127.0.0.1 under the name "localhost", so its host
// differs from the marketplace's. Serves "img/a.jpg" (JPEG), "img/b.png" (an upper-case type
// with a parameter), "img/text.txt" (not an image) and "img/broken.jpg" (500).
class FakeImageHost {
  public:
    FakeImageHost();
    ~FakeImageHost();

    // "https://localhost:PORT/"
    std::string base_url() const;
    std::string url(std::string_view path) const;
    HttpServer& server() { return server_; }
    // Requests whose path is exactly "/" + `path`.
    std::size_t count(std::string_view path) const;

  private:
    HttpServer server_;
};

// What the copy and resale pages show.
struct FakeResalePages {
    // The other seller's offer ("lots/offer", both languages).
    std::uint64_t offer_node = 210;
    std::vector<std::string> images;
    std::string price = "12,5 $";  // the payment option's value; empty: no price shown
    bool english_broken = false;   // the English page answers 500
    // The new-offer form of every section.
    bool english_fields = false;
    bool name_not_summary = false;  // "fields[name][ru]" in place of "fields[summary][ru]"
    bool auto_delivery = true;
    bool secrets = true;
    // "api/orders/get" answers 500.
    bool order_data_fails = false;
};

// The seller who sold the fake's purchases, and the order of them without goods.
inline constexpr std::uint64_t fake_resale_seller = 3003;
inline constexpr std::string_view fake_order_with_goods = "QWERTY12";
inline constexpr std::string_view fake_order_without_goods = "NOGOODS1";

// Replaces the offer page and the editor form of new offers, and adds the purchases'
// order pages (QWERTY12 with two goods lines, NOGOODS1 without), their order data
// (amounts 250 and 99.5) and the chat with their seller: 20 numbered seller messages with
// the account's own and blank ones between.
void serve_resale_pages(FakeMarket& market, const FakeResalePages& pages);

}  // namespace zl::fakes

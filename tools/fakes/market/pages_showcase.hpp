#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// One row of a section's showcase as a test writes it.
struct ShowcaseRow {
    std::uint64_t id = 0;
    std::uint64_t seller = 0;
    std::string seller_name;
    std::string title;
    double price = 0;
    std::string unit = "₽";
    std::optional<std::string> server;
    std::optional<std::string> side;
    std::optional<std::uint8_t> stars;  // none: the row shows no rating
    std::uint32_t reviews = 0;
    bool online = false;
    bool auto_delivery = false;
    std::map<std::string, std::string> data;  // further "data-" attributes, without the prefix
};

// The section page "lots/<node>/" shows exactly these rows from now on.
void set_showcase(FakeMarket& market, std::uint64_t node, std::vector<ShowcaseRow> rows);
// The same with `filters` (a "div.showcase-filters" block and any "div.lot-fields" of the
// section) above the rows.
void set_showcase(FakeMarket& market, std::uint64_t node, std::vector<ShowcaseRow> rows,
                  std::string filters);

}  // namespace zl::fakes

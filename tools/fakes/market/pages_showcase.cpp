/*
 * Renders a section's showcase as HTML and registers it with the market under the section's path.
 * The short overload forwards to the long one with no filters; the long one puts the filter markup
 * first, then one link element per row in the order given. The page is built once, at the call,
 * and the handler returns that copy, so changing a row afterwards needs another call.
 */
#include "tools/fakes/market/pages_showcase.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "tools/fakes/market/fake_market.hpp"

namespace zl::fakes {

namespace {

// Shortest text that reads back as the same double, with a dot whatever the locale: 12.5 gives
// "12.5" and 100.0 gives "100".
std::string number(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? std::string(buffer.data(), end) : "0";
}

std::string render_row(const ShowcaseRow& row) {
    const std::string id = std::to_string(row.id);
    std::string out = "<a class=\"tc-item\" href=\"/lots/offer?id=" + id + "\" data-offer=\"" + id +
                      "\" data-online=\"" + (row.online ? "1" : "0") + "\" data-auto=\"" +
                      (row.auto_delivery ? "1" : "0") + "\"";
    // The map yields names in sorted order, so the attribute order is stable between runs.
    for (const auto& [name, value] : row.data) {
        out += " data-" + escape_html(name) + "=\"" + escape_html(value) + "\"";
    }
    out += ">";
    if (row.server) out += "<div class=\"tc-server\">" + escape_html(*row.server) + "</div>";
    if (row.side) out += "<div class=\"tc-side\">" + escape_html(*row.side) + "</div>";
    out += "<div class=\"tc-desc\"><div class=\"tc-desc-text\">" + escape_html(row.title) +
           "</div></div><div class=\"tc-user\"><div class=\"media-user-name\"><span "
           "class=\"pseudo-a\" data-href=\"/users/" +
           std::to_string(row.seller) + "/\">" + escape_html(row.seller_name) + "</span></div>";
    // A rating of 0 still writes an empty rating block; only an absent one leaves the block out.
    if (row.stars) {
        out += "<div class=\"rating-stars\">";
        for (std::uint8_t i = 0; i < *row.stars; ++i) out += "<i class=\"fas fa-star\"></i>";
        out += "</div>";
    }
    out += "<div class=\"media-user-reviews\">" + std::to_string(row.reviews) +
           " отзывов</div></div><div class=\"tc-price\" data-s=\"" + number(row.price) +
           "\"><div>" + number(row.price) + " <span class=\"unit\">" + escape_html(row.unit) +
           "</span></div></div></a>";
    return out;
}

}  // namespace

void set_showcase(FakeMarket& market, std::uint64_t node, std::vector<ShowcaseRow> rows) {
    set_showcase(market, node, std::move(rows), {});
}

void set_showcase(FakeMarket& market, std::uint64_t node, std::vector<ShowcaseRow> rows,
                  std::string filters) {
    // `filters` is markup and goes in unescaped, unlike the texts of the rows.
    std::string content =
        std::move(filters) + "<div class=\"showcase\"><div class=\"tc showcase-table\">";
    for (const auto& row : rows) content += render_row(row);
    content += "</div></div>";
    const std::string page = market.page_html("Раздел", content);
    // The page is captured by value because the local string is gone by the time a request
    // arrives.
    market.page("GET", "/lots/" + std::to_string(node) + "/", [page](const Request&) {
        return Response::text(200, page, "text/html; charset=utf-8");
    });
}

}  // namespace zl::fakes

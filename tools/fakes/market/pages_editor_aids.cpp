/*
 * Supplies the answers an offer editor asks for: numbered image uploads, offer pages in two
 * languages, a price calculator and pictures. Offer pages and calculator share one const copy of
 * the payment methods and multiply a price by FakePaymentMethod::product(), so both quote the same
 * sum for the same price. The only state that changes between requests is the atomic upload
 * counter. Handlers for offer pages keep a plain pointer to the market, which must outlive them.
 */
#include "tools/fakes/market/pages_editor_aids.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

Response json(std::string body, int status = 200) {
    return Response::text(status, std::move(body), "application/json; charset=utf-8");
}

// Rounded to cents, without trailing zeros: "1155.5".
std::string decimal(double value) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.2f", std::round(value * 100) / 100);
    std::string text(buffer.data());
    while (text.back() == '0') text.pop_back();
    // Two decimals are always printed, so the stripping stops at the point at the latest: "100.00"
    // becomes "100." and then "100", with the zeros of the whole part kept.
    if (text.back() == '.') text.pop_back();
    return text;
}

// "1155,5" as the site writes a price.
std::string price_text(double value) {
    std::string text = decimal(value);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// Takes a comma or a point: "1155,5" gives 1155.5. The whole text must be a number, so an empty
// text, a leading space or a trailing unit gives none.
std::optional<double> read_number(std::string text) {
    for (auto& c : text) {
        if (c == ',') c = '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Commas separate the factors here, so each keeps its decimal point: 1.05 and 1.1 give "1.05,1.1".
// Factors with at most two decimals keep this list in step with product(), which multiplies them
// unrounded.
std::string factors_text(const std::vector<double>& factors) {
    std::string out;
    for (const double factor : factors) {
        if (!out.empty()) out += ',';
        out += decimal(factor);
    }
    return out;
}

std::string methods_select(const std::vector<FakePaymentMethod>& methods, double price) {
    std::string out = "<form action=\"/orders/new\" method=\"post\"><select name=\"method\">";
    // Option values count from 1, while "pos" in the calculator's answer counts from 0.
    for (std::size_t i = 0; i < methods.size(); ++i) {
        const auto& method = methods[i];
        // This markup has double quotes inside, so the data-content attribute below is written in
        // single quotes. For price 100 and factors 1.05 and 1.1 it shows "115,5 ₽".
        const std::string content = "<span class=\"payment-title\">" + escape_html(method.name) +
                                    "</span><span class=\"payment-value\">" +
                                    price_text(price * method.product()) + " ₽</span>";
        out += "<option value=\"" + std::to_string(i + 1) + "\" data-factors=\"" +
               factors_text(method.factors) + "\" data-content='" + content + "'>" +
               escape_html(method.name) + "</option>";
    }
    return out + "</select></form>";
}

std::string foreign_page(const FakeMarket& market, const FakeForeignOffer& offer,
                         const std::vector<FakePaymentMethod>& methods, bool english) {
    // In each pair the first text is Russian and the second English. The section name is the same
    // on both pages.
    const auto& summary = english ? offer.summary.second : offer.summary.first;
    const auto& description = english ? offer.description.second : offer.description.first;
    std::string content = "<div class=\"back-link\"><a href=\"/lots/" + std::to_string(offer.node) +
                          "/\"><span class=\"inside\">" + escape_html(offer.section) +
                          "</span></a></div><div class=\"param-list\">";
    content += "<div class=\"param-item\"><h5>" +
               std::string(english ? "Short description" : "Краткое описание") + "</h5><div>" +
               escape_html(summary) + "</div></div>";
    content += "<div class=\"param-item\"><h5>" +
               std::string(english ? "Detailed description" : "Подробное описание") + "</h5><div>" +
               escape_html(description) + "</div></div></div>";
    content += "<ul class=\"attachments-list\">";
    for (std::size_t i = 1; i <= offer.images; ++i) {
        content += "<li><a class=\"attachments-thumb\" href=\"" + market.base_url() + "img/" +
                   std::to_string(i) + ".svg\"></a></li>";
    }
    content += "</ul>" + methods_select(methods, offer.price);
    return market.page_html(english ? "Offer" : "Предложение", content);
}

}  // namespace

// Without factors the product is 1 and the price stays as it is.
double FakePaymentMethod::product() const {
    double out = 1;
    for (const double factor : factors) out *= factor;
    return out;
}

void serve_numbered_uploads(FakeMarket& market, std::uint64_t first) {
    // The handler owns the counter, and being atomic it gives simultaneous uploads different ids.
    auto next = std::make_shared<std::atomic<std::uint64_t>>(first);
    market.page("POST", "/file/addOfferImage", [next](const Request& request) {
        const auto type = request.header("Content-Type").value_or("");
        // Only the header's beginning and the presence of a field named "file" are checked; the
        // parts are not parsed. A refused upload uses up no id.
        if (!type.starts_with("multipart/form-data; boundary=") ||
            request.body.find("name=\"file\"") == std::string::npos) {
            return json(R"({"msg":"Нет файла"})", 400);
        }
        // fetch_add returns the value before the increment, so the first upload gets `first`
        // itself.
        return json(nlohmann::json{{"fileId", next->fetch_add(1)}}.dump());
    });
}

void serve_offer_pages(FakeMarket& market, std::vector<FakePaymentMethod> methods,
                       FakeForeignOffer foreign) {
    auto shared =
        std::make_shared<const std::pair<std::vector<FakePaymentMethod>, FakeForeignOffer>>(
            std::move(methods), std::move(foreign));
    // The English page is public: no session needed.
    for (const bool english : {false, true}) {
        market.page(
            "GET", english ? "/en/lots/offer" : "/lots/offer",
            [shared, english, m = &market](const Request& request) {
                const auto& [methods, offer] = *shared;
                const auto id = form_field(decode_form(request.query), "id");
                std::string page;
                // A missing id equals no text, so it lands in the other branch too: a page with
                // just the payment methods for a price of 100, under the Russian title at both
                // addresses.
                if (id == std::to_string(offer.id)) {
                    page = foreign_page(*m, offer, methods, english);
                } else {
                    page = m->page_html("Предложение", methods_select(methods, 100));
                }
                return Response::text(200, page, "text/html; charset=utf-8");
            },
            !english);
    }
    market.page("POST", "/lots/calc", [shared](const Request& request) {
        const auto form = decode_form(request.body);
        const auto price = read_number(form_field(form, "price").value_or(""));
        // An unreadable price, or a node that is missing or "0", is refused inside the JSON; the
        // HTTP status stays 200.
        if (!price || form_field(form, "nodeId").value_or("0") == "0") {
            return json(R"({"error":true})");
        }
        nlohmann::json list = nlohmann::json::array();
        int pos = 0;
        for (const auto& method : shared->first) {
            // The methods keep their given order. Price "1000" with factors 1.05 and 1.1 is quoted
            // as "1155".
            list.push_back({{"name", method.name},
                            {"price", price_text(*price * method.product())},
                            {"unit", "₽"},
                            {"pos", pos++}});
        }
        return json(nlohmann::json{{"error", false}, {"methods", list}}.dump());
    });
    // The pictures come from the static host, which needs no session.
    market.page(
        "GET", "/img/*",
        [](const Request& request) {
            // Names ending in "1.svg" (1, 11, 21) get one colour and the rest the other, so an
            // offer's first two pictures look different.
            const auto colour = request.path.ends_with("1.svg") ? "#e0a030" : "#30b070";
            return Response::text(200,
                                  std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                              "width=\"96\" height=\"64\"><rect width=\"96\" "
                                              "height=\"64\" fill=\"") +
                                      colour + "\"/></svg>",
                                  "image/svg+xml");
        },
        false);
}

}  // namespace zl::fakes

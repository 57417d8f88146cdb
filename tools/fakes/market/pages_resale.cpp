/*
 * Answers the requests of a resale run on the fake marketplace: an offer in two languages, the
 * new-offer editor, two orders with their data, and a chat history. A separate TLS server hands
 * out image files and counts how often each was asked for. serve_resale_pages copies the settings
 * once into an object shared by its handlers, which build their answers anew at each request.
 * Those handlers hold a plain pointer to the market and read its account when they run, so the
 * market has to outlive them.
 */
#include "tools/fakes/market/pages_resale.hpp"

#include <memory>
#include <string>
#include <utility>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

Response html(std::string body) {
    return Response::text(200, std::move(body), "text/html; charset=utf-8");
}

// All three parts go in unescaped, since the control is itself markup; labels and ids must be
// plain text.
std::string lot_field(std::string_view id, std::string_view label, std::string_view control) {
    return "<div class=\"lot-field\" data-id=\"" + std::string(id) +
           "\"><div class=\"form-group\"><label class=\"control-label\">" + std::string(label) +
           "</label>" + std::string(control) + "</div></div>";
}

// Builds the empty editor for a section. The token comes from the market's account, the offer id
// is "0", and the settings decide which optional inputs appear.
std::string new_offer_form(const FakeMarket& market, std::string_view node,
                           const FakeResalePages& pages) {
    std::string fields =
        lot_field("server", "Сервер",
                  "<select name=\"fields[server]\" class=\"form-control\"><option "
                  "value=\"\">Выберите</option><option value=\"1\">EU-West</option><option "
                  "value=\"2\">US-East</option></select>");
    // The setting changes the input's name alone. Label and data-id stay those of the summary, so
    // code that looks up either of them still lands here and then finds "fields[name][ru]".
    fields +=
        lot_field("summary", "Краткое описание",
                  pages.name_not_summary ? "<input type=\"text\" name=\"fields[name][ru]\">"
                                         : "<input type=\"text\" name=\"fields[summary][ru]\">");
    fields +=
        lot_field("desc", "Подробное описание", "<textarea name=\"fields[desc][ru]\"></textarea>");
    // The English fields repeat the data-ids "summary" and "desc", so an id does not pick out one
    // field; the label and the "[ru]" or "[en]" ending of the input's name do.
    if (pages.english_fields) {
        fields += lot_field("summary", "Short description",
                            "<input type=\"text\" name=\"fields[summary][en]\">");
        fields += lot_field("desc", "Detailed description",
                            "<textarea name=\"fields[desc][en]\"></textarea>");
    }
    fields +=
        "<div class=\"lot-field\" data-id=\"images\"><input type=\"hidden\" "
        "name=\"fields[images]\" value=\"\"></div>";
    std::string form =
        "<form class=\"form-offer-editor\" action=\"/lots/offerSave\" method=\"post\">"
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
        market.account().csrf_token +
        "\"><input type=\"hidden\" name=\"offer_id\" value=\"0\">"
        "<input type=\"hidden\" name=\"node_id\" value=\"" +
        std::string(node) + "\"><div class=\"lot-fields\" data-fields='[]'>" + fields +
        "</div><div class=\"form-group\"><label class=\"control-label\">Цена</label>"
        "<input type=\"text\" name=\"price\" value=\"\"></div>";
    if (pages.auto_delivery) {
        form +=
            "<div class=\"checkbox\"><label><input type=\"checkbox\" name=\"auto_delivery\"> "
            "Автовыдача</label></div>";
    }
    if (pages.secrets) {
        form +=
            "<div class=\"form-group\"><label class=\"control-label\">Товары</label>"
            "<textarea name=\"secrets\"></textarea></div>";
    }
    return form + "</form>";
}

// The flag swaps most texts, but the headings «Платформа» and «Наличие» and the value «ПК» stay
// Russian on the English page as well. Image links and the price are inserted as the settings give
// them.
std::string offer_page(const FakeMarket& market, const FakeResalePages& pages, bool english) {
    std::string content = "<div class=\"back-link\"><a href=\"https://127.0.0.1/lots/" +
                          std::to_string(pages.offer_node) + "/\"><span class=\"inside\">" +
                          (english ? "Gold" : "Золото") +
                          "</span></a></div><div class=\"param-list\">"
                          "<div class=\"param-item\"><h5>" +
                          (english ? "Server" : "Сервер") +
                          "</h5><div>EU West</div></div>"
                          "<div class=\"param-item\"><h5>Платформа</h5><div>ПК</div></div>"
                          "<div class=\"param-item\"><h5>" +
                          (english ? "Short description" : "Краткое описание") + "</h5><div>" +
                          (english ? "Gold 100k" : "Золото 100к") +
                          "</div></div><div class=\"param-item\"><h5>" +
                          (english ? "Detailed description" : "Подробное описание") + "</h5><div>" +
                          (english ? "Fast" : "Быстро") +
                          "</div></div><div class=\"param-item\"><h5>Наличие</h5><div>5</div>"
                          "</div></div><ul class=\"attachments-list\">";
    for (const auto& link : pages.images) {
        content += "<li><a class=\"attachments-thumb\" href=\"" + link + "\"></a></li>";
    }
    content += "</ul><form action=\"/orders/new\" method=\"post\"><select name=\"method\">";
    // With an empty price the select is still drawn but has no option, which gives a page with an
    // order form and no price to read.
    if (!pages.price.empty()) {
        content +=
            "<option value=\"22\" data-content='<span class=\"payment-title\">USDT</span>"
            "<span class=\"payment-value\">" +
            pages.price + "</span>'>USDT</option>";
    }
    content += "</select></form>";
    return market.page_html(english ? "Offer" : "Предложение", content);
}

// Both orders share this page and differ in the id and in the paid goods row, which holds two
// lines parted by a <br>.
std::string order_page(const FakeMarket& market, std::string_view id, bool goods) {
    std::string content = "<h1>Заказ #" + std::string(id) +
                          "</h1><div class=\"param-item\"><h5>Игра</h5><div><a "
                          "href=\"https://127.0.0.1/lots/12/\">Аккаунты</a></div></div>"
                          "<div class=\"param-item\"><h5>Сервер</h5><div>US-East</div></div>"
                          "<div class=\"param-item\"><h5>Краткое описание</h5><div>Мой "
                          "аккаунт</div></div><div class=\"param-item\"><h5>Подробное "
                          "описание</h5><div>Уровень 80</div></div>";
    if (goods) {
        content +=
            "<div class=\"param-item\"><h5>Оплаченный товар</h5><div>login:pass<br>"
            "mail:code</div></div>";
    }
    // Two user links carry the same class, the account's own first and the seller's second. Taking
    // the first one gives the buyer, so the seller has to be found by comparing ids.
    content +=
        "<a href=\"/lots/offer?id=4242\">Лот</a>"
        "<div class=\"media-user-name\"><a href=\"/users/" +
        std::to_string(market.account().user_id) +
        "/\">Я</a></div><div class=\"media-user-name\"><a href=\"/users/" +
        std::to_string(fake_resale_seller) + "/\">Продавец</a></div>";
    return market.page_html("Заказ", content);
}

// In a raw string the backslashes before the inner quotes are kept, and they are what makes the
// html a valid JSON string. The text gets no escaping for JSON or HTML, so it must hold no quotes,
// backslashes or tags.
std::string chat_message(std::uint64_t id, std::uint64_t author, std::string_view text) {
    return R"({"id":)" + std::to_string(id) + R"(,"author":)" + std::to_string(author) +
           R"(,"html":"<div class=\"chat-msg-item\"><div class=\"chat-msg-text\">)" +
           std::string(text) + R"(</div></div>"})";
}

// Yields 26 messages: 20 from the seller, 4 from the account after numbers 5, 10, 15 and 20, and 2
// of spaces alone after 7 and 14. Ids run on across authors: «Сообщение 5» is 5, «Моё 5» is 6,
// «Сообщение 7» is 8 and the blank one after it is 9.
std::string seller_chat(std::uint64_t own, std::string_view node) {
    std::string messages;
    std::uint64_t id = 1;
    const auto add = [&](std::uint64_t author, std::string_view text) {
        if (!messages.empty()) messages += ',';
        messages += chat_message(id++, author, text);
    };
    for (int i = 1; i <= 20; ++i) {
        add(fake_resale_seller, "Сообщение " + std::to_string(i));
        if (i % 5 == 0) add(own, "Моё " + std::to_string(i));
        if (i % 7 == 0) add(fake_resale_seller, "   ");
    }
    return R"({"chat":{"node":")" + std::string(node) + R"(","messages":[)" + messages + "]}}";
}

}  // namespace

FakeImageHost::FakeImageHost() : server_(ServerOptions{.tls = true, .host_names = {}}) {
    // The bodies are repeated letters, not real pictures, so only the declared type makes them
    // images.
    server_.route("GET", "/img/a.jpg", Response::text(200, std::string(64, 'J'), "image/jpeg"));
    // The type is in upper case and has a parameter, so it counts as PNG only for a client that
    // ignores case and cuts at the semicolon.
    server_.route("GET", "/img/b.png",
                  Response::text(200, std::string(32, 'P'), "IMAGE/PNG; charset=binary"));
    server_.route("GET", "/img/text.txt", Response::text(200, "text", "text/plain"));
    // The type says image although the request failed, so the status alone gives the failure away.
    server_.route("GET", "/img/broken.jpg", Response::text(500, "boom", "image/jpeg"));
}

// Its handlers read the members below the server.
FakeImageHost::~FakeImageHost() {
    server_.stop();
}

// Ends with a slash, so paths passed to url() and count() are written without a leading one.
std::string FakeImageHost::base_url() const {
    return "https://localhost:" + std::to_string(server_.port()) + "/";
}

std::string FakeImageHost::url(std::string_view path) const {
    return base_url() + std::string(path);
}

// Matches whole paths after dropping the logged leading slash: "img/a.jpg" has 9 characters and
// matches "/img/a.jpg" with 10. The length check comes first and also keeps substr(1) off an empty
// path.
std::size_t FakeImageHost::count(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& request : server_.log()) {
        if (request.path.size() == path.size() + 1 && request.path.substr(1) == path) ++n;
    }
    return n;
}

// The settings are copied here, so changing the caller's object afterwards has no effect on the
// pages.
void serve_resale_pages(FakeMarket& market, const FakeResalePages& pages) {
    auto shared = std::make_shared<FakeResalePages>(pages);
    FakeMarket* m = &market;
    market.page("GET", "/lots/offer", [m, shared](const Request& request) {
        // Only the start of the header counts: "en-US,en;q=0.9" gets the English page,
        // "ru,en;q=0.5" or no header the Russian one. The broken setting leaves the Russian page
        // working.
        if (request.header("Accept-Language").value_or("").starts_with("en")) {
            if (shared->english_broken) return Response::text(500, "down");
            return html(offer_page(*m, *shared, true));
        }
        return html(offer_page(*m, *shared, false));
    });
    // The English page is public: no session needed.
    market.page(
        "GET", "/en/lots/offer",
        [m, shared](const Request&) {
            // This path is English whatever the language header says, and it fails under the same
            // setting as the header's variant.
            if (shared->english_broken) return Response::text(500, "down");
            return html(offer_page(*m, *shared, true));
        },
        false);
    market.page("GET", "/lots/offerEdit", [m, shared](const Request& request) {
        // The section is taken from the query and written back into the form's node_id; without
        // one the form carries "0".
        const auto node = form_field(decode_form(request.query), "node").value_or("0");
        return html(m->page_html("Новый лот", new_offer_form(*m, node, *shared)));
    });
    market.page("GET", "/orders/" + std::string(fake_order_with_goods) + "/",
                [m](const Request&) { return html(order_page(*m, fake_order_with_goods, true)); });
    market.page(
        "GET", "/orders/" + std::string(fake_order_without_goods) + "/",
        [m](const Request&) { return html(order_page(*m, fake_order_without_goods, false)); });
    // Finds the wanted orders by searching the body for each id in plain double quotes, without
    // parsing it; the quotes stop an id from matching inside a longer one. Entries come in the
    // order of the table below, not of the request, and a body naming neither order still gets
    // SUCCESS with empty data.
    market.page("POST", "/api/orders/get", [shared](const Request& request) {
        if (shared->order_data_fails) return Response::text(500, "down");
        std::string data;
        for (const auto& [id, amount] : {std::pair{fake_order_with_goods, "250"},
                                         std::pair{fake_order_without_goods, "99.5"}}) {
            if (request.body.find("\"" + std::string(id) + "\"") == std::string::npos) continue;
            if (!data.empty()) data += ',';
            data += "\"" + std::string(id) + R"(":{"status":"paid","role":"buyer","amount":)" +
                    amount + "}";
        }
        return Response::text(200, R"({"status":"SUCCESS","data":{)" + data + "}}",
                              "application/json");
    });
    // Every node gets the same messages; the requested one is only echoed in the answer, as an
    // empty string if the query has none.
    market.page("GET", "/chat/history", [m](const Request& request) {
        const auto node = form_field(decode_form(request.query), "node").value_or("");
        return Response::text(200, seller_chat(m->account().user_id, node), "application/json");
    });
}

}  // namespace zl::fakes

/*
 * Registers the trading pages of the fake marketplace: offer editing, saving and price
 * calculation, image upload, the public offer page, chat history, order data, transactions and the
 * sales export. add_trade_pages installs the handlers, and the helpers above it build their
 * bodies. Answers are fixed texts chosen by a few request fields, and nothing a request sends is
 * kept, so a saved offer opens again with its old values. Several bodies mix odd spacing, absent
 * parts and different number formats, so tidying one changes the cases a parser meets. Many
 * handlers hold a reference to the market, which must outlive them.
 */
#include "tools/fakes/market/pages_trade.hpp"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

namespace zl::fakes {

namespace {

using Pairs = FormPairs;

Response html(std::string body) {
    return Response::text(200, std::move(body), "text/html; charset=utf-8");
}

// The status defaults to 200 because the marketplace pages here report most failures inside the
// JSON body; only the image upload passes another one.
Response json(std::string body, int status = 200) {
    return Response::text(status, std::move(body), "application/json; charset=utf-8");
}

// Appends the low 16 bits, low byte first, as ZIP stores numbers. Shifting makes the result
// independent of the host's byte order: 0x0800 becomes the bytes 00 08.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x04034B50 comes out as 50 4B 03 04, the "PK" mark that opens a local header.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One deflated entry, as the marketplace packs its export.
std::string export_zip(const std::string& name, const std::string& content) {
    z_stream s{};
    // Negative window bits ask zlib for a raw deflate stream. ZIP method 8 needs that form,
    // without the zlib header and trailing checksum.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take the
    // whole input and end the stream without a loop.
    std::string packed(deflateBound(&s, content.size()) + 16, '\0');
    // zlib's next_in is not const by default, but deflate only reads from it, so the cast leaves
    // `content` unchanged.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    deflate(&s, Z_FINISH);
    // Cuts the unused tail; the length left is the packed size that both headers state.
    packed.resize(s.total_out);
    deflateEnd(&s);
    // ZIP wants the checksum of the unpacked content, which a reader compares after inflating, so
    // it is not taken over `packed`.
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto packed_size = static_cast<std::uint32_t>(packed.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());

    std::string zip;
    // Local header: version 2.0 needed, the flag for a UTF-8 name, method 8 (deflate), zero time
    // and date, then checksum, sizes and name length. The sizes are already known here, so no data
    // descriptor has to follow the entry.
    put32(zip, 0x04034B50);
    put16(zip, 20);
    put16(zip, 0x0800);
    put16(zip, 8);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed_size);
    put32(zip, size);
    put16(zip, name_size);
    put16(zip, 0);
    zip += name + packed;
    // The end record needs the directory's offset, so it is noted before the directory is written.
    // With the 23-byte name of the export it is 30 + 23 + the packed size.
    const auto central = static_cast<std::uint32_t>(zip.size());
    // The directory entry repeats the checksum, sizes, flag and method of the local header; change
    // both together or readers will see them disagree. It has one more version field, the "made
    // by" one, ahead of the rest.
    put32(zip, 0x02014B50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0x0800);
    put16(zip, 8);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed_size);
    put32(zip, size);
    put16(zip, name_size);
    put32(zip, 0);  // extra and comment lengths
    put32(zip, 0);  // disk, internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // local header at 0
    zip += name;
    // Must be taken before the end record is appended. It is 46 fixed bytes plus the name, so 69
    // for a 23-byte name.
    const auto central_size = static_cast<std::uint32_t>(zip.size()) - central;
    // End record: two zero disk numbers, the entry count for this disk and in total, the
    // directory's size and offset, and no comment.
    put32(zip, 0x06054B50);
    put32(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, central_size);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}

// The one form serves both editing and creating: a new offer comes with id "0" and an empty price,
// while the other fields stay filled in the same way. Image id 501 stands both in the hidden field
// and in the attachment list after the form, and the two must match. The description's second line
// starts with two spaces, which a reader of the textarea has to keep. The arguments are put into
// the attributes as they are, without escaping.
std::string editor_form(const FakeMarket& market, std::string_view offer_id, std::string_view node,
                        std::string_view price) {
    // Read at each request, so the form carries the token that the save handler compares with.
    const std::string csrf = market.account().csrf_token;
    std::string form =
        "<form class=\"form-offer-editor\" action=\"/lots/offerSave\" method=\"post\" "
        "data-offer='{\"amount\":5}'>"
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
        csrf +
        "\">"
        "<input type=\"hidden\" name=\"form_created_at\" value=\"1700000000\">"
        "<input type=\"hidden\" name=\"offer_id\" value=\"" +
        std::string(offer_id) +
        "\">"
        "<input type=\"hidden\" name=\"node_id\" value=\"" +
        std::string(node) +
        "\">"
        "<input type=\"hidden\" name=\"location\" value=\"trade\">"
        "<input type=\"hidden\" name=\"deleted\" value=\"\">"
        "<div class=\"lot-fields\" data-fields='[]'>"
        "<div class=\"lot-field\" data-id=\"server\"><div class=\"form-group\">"
        "<label class=\"control-label\">Сервер</label>"
        "<select name=\"fields[server]\" class=\"form-control\">"
        "<option value=\"\">Выберите</option><option value=\"1\" selected>EU-West</option>"
        "<option value=\"2\">US-East</option></select></div></div>"
        "<div class=\"lot-field\" data-id=\"summary\" data-locale=\"ru\"><div class=\"form-group\">"
        "<label class=\"control-label\">Краткое описание</label>"
        "<input type=\"text\" name=\"fields[summary][ru]\" value=\"Золото\" "
        "placeholder=\"Коротко\"></div></div>"
        "<div class=\"lot-field\" data-id=\"desc\" data-locale=\"ru\"><div class=\"form-group\">"
        "<label class=\"control-label\">Подробное описание</label>"
        "<textarea name=\"fields[desc][ru]\">Строка 1\n  Строка 2</textarea></div></div>"
        "<div class=\"lot-field\" data-id=\"images\"><input type=\"hidden\" "
        "name=\"fields[images]\" value=\"501\"></div>"
        "</div>"
        "<div class=\"form-group\"><label class=\"control-label\">Цена</label>"
        "<input type=\"text\" name=\"price\" inputmode=\"decimal\" value=\"" +
        std::string(price) +
        "\"><span class=\"form-control-feedback\">₽</span>"
        "<p class=\"help-block\">Цена за 1 шт.</p></div>"
        "<div class=\"form-group\"><label class=\"control-label\">Наличие</label>"
        "<input type=\"text\" name=\"amount\" value=\"5\"></div>"
        "<div class=\"checkbox\"><label><input type=\"checkbox\" name=\"active\" checked> "
        "Активное</label></div>"
        "</form>"
        "<ul class=\"attachments-list\"><li class=\"attachments-item\" data-file-id=\"501\">"
        "<a href=\"/img/501.jpg\"><img src=\"//cdn.example/501s.jpg\"></a></li></ul>";
    return form;
}

// The same offer in Russian or English: labels, texts and the section name change, while ids,
// payment options and the image stay equal. The options differ from each other in form: the first
// has an upper-case currency and a factor list with the non-number "abc" in it, the second a
// lower-case currency, a single factor and the class "hidden". Their data-content is in single
// quotes because the markup inside uses double ones.
std::string offer_page(const FakeMarket& market, bool english) {
    const std::string short_label = english ? "Short description" : "Краткое описание";
    const std::string long_label = english ? "Detailed description" : "Подробное описание";
    const std::string server_label = english ? "Server" : "Сервер";
    const std::string csrf = market.account().csrf_token;
    std::string content =
        "<div class=\"back-link\"><a href=\"https://127.0.0.1/lots/210/\">"
        "<span class=\"inside\">" +
        std::string(english ? "Gold" : "Золото") +
        "</span></a></div>"
        "<div class=\"param-list\">"
        "<div class=\"param-item\"><h5>" +
        server_label +
        "</h5><div>EU West</div></div>"
        "<div class=\"param-item\"><h5>" +
        short_label + "</h5><div>" + (english ? "Gold 100k" : "Золото 100к") +
        "</div></div>"
        "<div class=\"param-item\"><h5>" +
        long_label + "</h5><div>" + (english ? "Fast<br>Safe" : "Быстро<br>Надёжно") +
        "</div></div>"
        "</div>"
        "<ul class=\"attachments-list\"><li><a class=\"attachments-thumb\" "
        "href=\"https://cdn.example/a.jpg\"></a></li></ul>"
        "<form action=\"https://127.0.0.1/orders/new\" method=\"post\">"
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
        csrf +
        "\">"
        "<input type=\"hidden\" name=\"offer_id\" value=\"777\">"
        "<input type=\"hidden\" name=\"price_guard\" value=\"g1\">"
        "<div class=\"form-group\"><label class=\"control-label\">" +
        (english ? "Character name" : "Имя персонажа") +
        "</label><input type=\"text\" name=\"fields[nick]\"></div>"
        "<input type=\"text\" name=\"amount\" value=\"1\">"
        "<select name=\"method\" " +
        market.withdrawals().lot_balance_attributes() +
        ">"
        "<option value=\"21\" data-cy=\"RUB\" data-factors=\"1.05,0,abc,1.1\" "
        "data-content='<span class=\"payment-title\">Карта</span>"
        "<span class=\"payment-value\">1 234,56 ₽</span>'>Карта</option>"
        "<option value=\"22\" class=\"form-control hidden\" data-cy=\"usd\" data-factors=\"1\" "
        "data-content='<span class=\"payment-title\">USDT</span>"
        "<span class=\"payment-value\">13,5 $</span>'>USDT</option>"
        "</select></form>";
    return market.page_html(english ? "Offer" : "Предложение", content);
}

// Messages come in the order 12, 11, 13, so a reader cannot rely on position for their age, and 13
// has neither an author nor a text block. In message 12 an escaped "<br>" is literal text while
// the one after it is a real line break. The backslashes stay in the raw strings and become the
// JSON escapes of the inner quotes.
std::string chat_history(std::string_view node) {
    // Not JSON at all, yet the handler still sends it with status 200 and the JSON type, so only
    // parsing reveals the failure.
    if (node == "broken") return "<html>oops</html>";
    return R"({"chat":{"node":")" + std::string(node) +
           R"(","messages":[)"
           R"({"id":12,"author":1000001,"html":"<div class=\"chat-msg-item\"><a class=\"chat-msg-author-link\" href=\"/users/1000001/\">seller</a><div class=\"chat-msg-text\">Спасибо&lt;br&gt;<br>за   покупку</div></div>"},)"
           R"({"id":11,"author":2002,"html":"<div class=\"chat-msg-item\"><a class=\"chat-msg-author-link\" href=\"/users/2002/\">buyer</a><div class=\"chat-msg-text\">Привет &amp; всё</div></div>"},)"
           R"({"id":13,"html":"<div class=\"chat-msg-item\"><div class=\"chat-message blocked\"></div></div>"})"
           R"(]}})";
}

// Pages through three rows of the "order" filter. An empty cursor gives 301 and 300 and the next
// cursor " 300 ", cursor "300" gives 299 and an empty next cursor, and other cursors give an empty
// body. The match is exact, so a client has to trim the spaces before sending the cursor back.
std::string transactions_portion(std::string_view filter, std::string_view cursor) {
    // Other filters have no rows, and their next cursor is "0" whatever cursor was sent.
    if (filter != "order") {
        return "<input type=\"hidden\" name=\"continue\" value=\"0\">";
    }
    if (cursor.empty()) {
        return "<div class=\"tc-item transaction-status-complete\" data-transaction=\"301\">"
               "<span class=\"tc-date-time\">5 января 2026, 14:30</span>"
               "<span class=\"tc-title\">Заказ #ABC</span>"
               "<div class=\"tc-price\">+1 500 ₽</div>"
               "<span class=\"payment-logo payment-method-21\"></span></div>"
               "<div class=\"tc-item transaction-status-waiting\" data-transaction=\"300\">"
               "<div class=\"tc-price\">−200 ₽</div>"
               "<span class=\"tc-payment-number\">4276 **** 1234</span></div>"
               "<input type=\"hidden\" name=\"continue\" value=\" 300 \">";
    }
    if (cursor == "300") {
        return "<div class=\"tc-item transaction-status-cancelled\" data-transaction=\"299\">"
               "<div class=\"tc-price\">10 $</div></div>"
               "<input type=\"hidden\" name=\"continue\" value=\"\">";
    }
    return "";
}

}  // namespace

// Each input character is looked at once, so the "&" of an inserted entity is not escaped again:
// a<"b" becomes a&lt;&quot;b&quot;. Single quotes stay as they are, so the result does not fit
// inside a single-quoted attribute. UTF-8 text passes through unchanged.
std::string escape_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

// Semicolons separate the columns because the comma is the decimal mark, as in 250,50. Order ABC
// has the same 1500 here, in the order data and in transaction 301.
std::string fake_export_csv() {
    return "Дата;Заказ;Сумма\n2026-01-05;ABC;1500\n2026-01-06;DEF;250,50\n";
}

void add_trade_pages(FakeMarket& market) {
    // An "offer" field wins over "node": with it the form opens at price 150 in section 210,
    // without it the new-offer form opens.
    market.page("GET", "/lots/offerEdit", [&market](const Request& request) {
        const auto query = decode_form(request.query);
        if (const auto offer = form_field(query, "offer")) {
            // The removed offer is still answered with status 200; only the paragraph, with its
            // uneven spaces, tells it apart from a form.
            if (*offer == "404") {
                return html(market.page_html(
                    "Лот", "<p class=\"lead\">  Лот   не найден или удалён. </p>"));
            }
            return html(
                market.page_html("Редактирование", editor_form(market, *offer, "210", "150")));
        }
        const auto node = form_field(query, "node").value_or("0");
        return html(market.page_html("Новый лот", editor_form(market, "0", node, "")));
    });
    market.page("POST", "/lots/offerSave", [&market](const Request& request) {
        const auto form = decode_form(request.body);
        // A request without the token fails here too, since an absent field never equals a string.
        if (form_field(form, "csrf_token") != market.account().csrf_token) {
            return json(R"({"error":"Неверный токен","done":false})");
        }
        // A price pair left empty is the field error a seller sees most.
        if (form_field(form, "price") == "") {
            // Only a price that is present but empty gets here; a form without the field is
            // accepted. The list mixes a name and message pair with a bare string, so a reader
            // must handle both shapes.
            return json(R"({"done":false,"errors":[["price","Укажите цену"],"bare"]})");
        }
        return json(R"({"done":true,"errors":[]})");
    });
    // The methods are listed against their "pos" order (2, 1, 0), and the last has no name. Prices
    // are strings with a decimal comma.
    market.page("POST", "/lots/calc", [](const Request& request) {
        const auto form = decode_form(request.body);
        if (form_field(form, "nodeId") == "0") return json(R"({"error":true})");
        return json(R"({"error":false,"minPrice":"1 ₽","methods":[)"
                    R"({"name":"Карта","price":"105,30","unit":"₽","pos":2},)"
                    R"({"name":"СБП","price":"103,00","unit":"₽","pos":1},)"
                    R"({"price":"1","unit":"$","pos":0}]})");
    });
    // The checks run in order and the first failure answers 400 with its own message: the content
    // type, then the file name, then the content. The body is searched as plain text, not split
    // into parts.
    market.page("POST", "/file/addOfferImage", [](const Request& request) {
        const auto type = request.header("Content-Type").value_or("");
        // Only the start of the boundary is compared, so the client may vary the rest with each
        // upload.
        if (!type.starts_with("multipart/form-data; boundary=----ZuveloLauncher")) {
            return json(R"({"msg":"Неверный запрос"})", 400);
        }
        if (request.body.find("filename=\"image.") == std::string::npos) {
            return json(R"({"msg":"Нет файла"})", 400);
        }
        if (request.body.find("NOT AN IMAGE") != std::string::npos) {
            return json(R"({"msg":"Файл не является картинкой"})", 400);
        }
        return json(R"({"fileId":12345})");
    });
    market.page("GET", "/lots/offer", [&market](const Request& request) {
        // Only the first language counts: "en-US,ru" gives the English page, while "ru,en" or no
        // header gives the Russian one.
        const auto language = request.header("Accept-Language").value_or("");
        return html(offer_page(market, language.starts_with("en")));
    });
    market.page("GET", "/chat/history", [](const Request& request) {
        const auto query = decode_form(request.query);
        return json(chat_history(form_field(query, "node").value_or("")));
    });
    // Ids are found by searching the body for the quoted text, so the reply keeps the order ABC,
    // DEF, GHI whatever order was asked. Asking for GHI, ABC and XYZ returns ABC and GHI; unknown
    // ids are left out, and none known gives an empty object. The amounts come as a string, a
    // number and a string with a comma.
    market.page("POST", "/api/orders/get", [](const Request& request) {
        if (request.body.find("\"order_uids\"") == std::string::npos) {
            return json(R"({"status":"ERROR"})");
        }
        std::string data;
        for (const auto& [id, entry] : std::vector<std::pair<std::string, std::string>>{
                 {"ABC", R"({"status":"closed","role":"seller","amount":"1500.00"})"},
                 {"DEF", R"({"status":"partially_refunded","role":"buyer","amount":12.5})"},
                 {"GHI", R"({"status":"Paid","role":"x","amount":"1,5"})"}}) {
            if (request.body.find("\"" + id + "\"") == std::string::npos) continue;
            // The separator depends on what was already written, not on the loop position, because
            // skipped ids would otherwise leave a leading comma.
            if (!data.empty()) data += ',';
            data += "\"" + id + "\":" + entry;
        }
        return json(R"({"status":"SUCCESS","data":{)" + data + "}}");
    });
    // Exact paths, so the orders lists under "/orders/" stay with the catalogue pages.
    for (const std::string id : {"ABC", "DEF"}) {
        // `id` is copied into the handler, since the loop variable ends with its iteration. The
        // goods cell has an empty line and stray spaces between its two codes, and the buyer
        // appears once as a link and once as a span.
        market.page("GET", "/orders/" + id + "/", [&market, id](const Request&) {
            const std::string content =
                "<h1>Заказ #" + id +
                "</h1>"
                "<div class=\"param-item\"><h5>Игра</h5><div><a "
                "href=\"https://127.0.0.1/lots/210/\">"
                "Золото</a></div></div>"
                "<div class=\"param-item\"><h5>Краткое описание</h5><div>Золото 100к</div></div>"
                "<div class=\"param-item\"><h5>Оплаченный товар</h5><div>code-1<br><br>  code-2 "
                "</div></div>"
                "<a href=\"/lots/offer?id=777\">Лот</a>"
                "<div class=\"media-user-name\"><a href=\"/users/2002/\">buyer</a></div>"
                "<div class=\"media-user-name\"><span "
                "data-href=\"/users/2002/\">buyer</span></div>";
            return html(market.page_html("Заказ", content));
        });
    }
    market.page("POST", "/users/transactions", [](const Request& request) {
        const auto form = decode_form(request.body);
        const auto filter = form_field(form, "filter").value_or("");
        const auto cursor = form_field(form, "continue");
        // Tests only that the fields are present. An empty "continue" is valid and asks for the
        // first portion, so it must not be treated like an absent one.
        if (!cursor || !form_field(form, "user_id") || !form_field(form, "csrf_token")) {
            return Response::text(400, "bad form");
        }
        return Response::text(200, transactions_portion(filter, *cursor),
                              "text/html; charset=utf-8");
    });
    // The id given here is the one the download accepts; the two share no state, so a download
    // also works without this call.
    market.page("POST", "/exports/create",
                [](const Request&) { return json(R"({"done":true,"id":"77"})"); });
    market.page("GET", "/exports/download", [](const Request& request) {
        const auto query = decode_form(request.query);
        if (form_field(query, "id") != "77") return Response::text(404, "no export");
        return Response::text(200, export_zip("export/zuvelo_sales.csv", fake_export_csv()),
                              "application/zip");
    });
}

}  // namespace zl::fakes

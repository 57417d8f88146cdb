/*
 * Serves built-in HTML for the main page's catalogue, section pages, the seller's own offers,
 * profiles and order lists. register_catalog_pages installs the handlers; most of them build a
 * fragment with one of the string builders here, wrap it with the market's page_html and send it
 * through html_page. The rows are largely fixed and mix ordinary entries with incomplete ones, so
 * a reader of these pages can be checked against known values. serve_new_sale later registers the
 * sales list again with one more row on top, reusing orders() for the rest.
 */
#include "tools/fakes/market/pages_catalog.hpp"

#include <string>

#include "tools/fakes/market/fake_market.hpp"

namespace zl::fakes {

namespace {

// Sets the status and the charset in one place. The pages contain Cyrillic text and currency
// signs, which a client could misread without the declared UTF-8.
Response html_page(std::string body) {
    return Response::text(200, std::move(body), "text/html; charset=utf-8");
}

// A popular-games strip comes first; the full list is the second "promo-game-list".
const char* const catalog_html = R"(
<section class="promo-games">
  <h2 class="promo-title">Популярное</h2>
  <div class="promo-game-list promo-popular">
    <div class="promo-game-item"><div class="game-title" data-id="1"><a href="/lots/99/">Не тот список</a></div>
      <ul class="list-inline" data-id="1"><li><a href="/lots/99/">Приманка</a></li></ul></div>
  </div>
  <div class="promo-game-list">
    <div class="promo-game-item">
      <div class="game-title" data-id="101"><a href="/games/101/"> Mythic   Quest </a><span class="badge">new</span></div>
      <div class="btn-group" role="group">
        <button type="button" data-id="101">Европа</button>
        <button type="button" data-id="102">Америка</button>
        <button type="button" data-id="oops">Сломанная</button>
      </div>
      <ul class="list-inline" data-id="101">
        <li><a href="https://zuvelo.example/lots/12/">Аккаунты</a></li>
        <li><a href="/chips/13/">Золото</a></li>
        <li class="sep">·</li>
      </ul>
      <ul class="list-inline" data-id="102"><li><a href="/lots/34/">Предметы</a></li></ul>
      <ul class="list-inline" data-id="103"><li><a href="/lots/56/?from=menu">Услуги</a></li></ul>
      <ul class="list-inline" data-id="x104"><li><a href="/lots/57/">Пропущенный</a></li></ul>
    </div>
    <div class="promo-game-item">
      <div class="game-title" data-id="200"><a href="/games/200/">Star Farm</a></div>
      <ul class="list-inline" data-id="200">
        <li><a href="/lots/34/">Повтор</a></li>
        <li><a href="/lots/78/">Фермы</a></li>
      </ul>
    </div>
  </div>
</section>)";

// Builds one showcase row. The arguments go into the markup unescaped, so callers must pass ready
// HTML, and attrs is a whole run of attributes. Description, server and amount cells are the same
// in each row; only the offer id, seller, attributes and price vary.
std::string row(std::string_view offer, std::string_view seller, std::string_view attrs,
                std::string_view price) {
    std::string out = "<a class=\"tc-item\" href=\"/lots/offer?id=";
    out += offer;
    out += "\" data-offer=\"";
    out += offer;
    out += "\" ";
    out += attrs;
    out += "><div class=\"tc-desc\"><div class=\"tc-desc-text\">Аккаунт без гарантии, ранг ";
    out += offer;
    out += "</div></div><div class=\"tc-server\">Европа</div><div class=\"tc-amount\">1 000</div>";
    // An empty seller drops the whole user block, link and rating included, so the row has no
    // seller to read.
    if (!seller.empty()) {
        out +=
            "<div class=\"tc-user\"><div class=\"media media-user online\"><div "
            "class=\"media-body\"><div class=\"media-user-name\"><span class=\"pseudo-a\" "
            "data-href=\"/users/";
        out += seller;
        out += "/\">Продавец ";
        out += seller;
        out +=
            "</span></div><div class=\"media-user-reviews\"><div class=\"rating-stars\"><i "
            "class=\"fas\"></i><i class=\"fas\"></i><i class=\"fas\"></i><i class=\"fas\"></i><i "
            "class=\"far\"></i></div><span class=\"rating-mini-count\">1 234</span></div><div "
            "class=\"media-user-info\">На сайте 3 года</div></div></div></div>";
    }
    // The price is written twice from the same text, once as data-s and once as visible text
    // before the unit. "150.5" gives data-s="150.5" and "150.5 ₽".
    out += "<div class=\"tc-price\" data-s=\"";
    out += price;
    out += "\"><div>";
    out += price;
    out += " <span class=\"unit\">₽</span></div></div></a>";
    return out;
}

// The node changes only data-section and whether there are rows: the empty node still gets the
// table and its header. The game is 101 for each node.
std::string showcase(std::uint64_t node) {
    std::string out = "<div class=\"content-with-cd-wide showcase\" data-section=\"" +
                      std::to_string(node) + "\" data-game=\"101\">";
    out +=
        "<div class=\"tc table-hover table-clickable showcase-table\"><div class=\"tc-header\">"
        "<div class=\"tc-desc\">Описание</div><div class=\"tc-price\">Цена</div></div>";
    if (node != fake_node_empty) {
        // The attributes line up with the filter form: data-server with the options of "server",
        // data-f-3 and data-f-7 with the fields f-3 and f-7. The spaces around 2 are part of the
        // value, so a reader must trim it before comparing it with option 2.
        out += row("5001", std::to_string(fake_other_seller),
                   "data-online=\"1\" data-auto=\"1\" data-server=\" 2 \" data-f-3=\"Да\" "
                   "data-f-7=\"25\"",
                   "150.5");
        // This row has no data-auto attribute at all, where the first one has "1". Its data-server
        // is 1 although the visible cell still says "Европа", because row() writes that text
        // itself.
        out += row("5002", "778",
                   "data-online=\"0\" data-server=\"1\" data-f-3=\"Нет\" data-f-7=\"5\"", "99");
        // No seller: left out.
        out += row("5003", "", "data-server=\"1\"", "10");
        // No unit in the price: left out.
        out +=
            "<a class=\"tc-item\" data-offer=\"5004\"><div class=\"tc-user\"><div "
            "class=\"media-user-name\" data-href=\"/users/779/\">x</div></div><div "
            "class=\"tc-price\" data-s=\"20\">20 ₽</div></a>";
    }
    out += "</div></div>";
    return out;
}

// The field numbers must agree with the data-f-3 and data-f-7 attributes in showcase(). Field 3
// carries its number both in data-id and in the input's name, while field 7 has it only in the
// name. The data-fields attribute uses single quotes because its JSON is full of double ones.
const char* const filters_html = R"(
<div class="showcase-filters">
  <form method="get" action="" class="form-inline">
    <input type="hidden" name="csrf_token" value="ignored">
    <div class="form-group"><select name="server" class="form-control showcase-filter-input">
      <option value="">Любой сервер</option><option value="1">Америка</option><option value="2">Европа</option>
    </select></div>
    <div class="form-group lot-field" data-id="3"><label class="control-label">С гарантией</label>
      <div class="lot-field-radio-box"><button type="button" value="">Все</button>
        <button type="button" value="Да">Да</button><button type="button" value="Нет">Нет</button>
        <input type="hidden" class="radio-box-value" name="f-3" value=""></div></div>
    <div class="form-group"><label class="control-label">Уровень</label>
      <input type="text" class="form-control range-value" name="f-7"></div>
    <div class="form-group"><label class="form-control-box"><input type="checkbox" name="auto" value="1"><span>Автовыдача</span></label></div>
    <input type="text" class="form-control showcase-filter-text" name="desc" placeholder="Поиск по описанию">
    <button type="submit" class="btn">Показать</button>
  </form>
</div>
<div class="lot-fields hidden" data-fields='[{"id":"7","type":1,"conditions":[{"id":"3","list":["Да"]}]},{"id":"3","type":2}]'></div>
)";

// The node goes into the links and the raise button, but the offers are the same for each section.
// Their ids 9001 to 9003 do not overlap with the 5001 to 5004 of the showcase.
std::string own_offers(std::uint64_t node) {
    const std::string id = std::to_string(node);
    std::string out = "<div class=\"back-link\"><a href=\"/lots/" + id +
                      "/\"><i class=\"fa fa-arrow-left\"></i><span class=\"inside\">Mythic Quest, "
                      "Аккаунты</span></a></div>";
    out +=
        "<div class=\"content-lots\"><button class=\"btn btn-default js-lot-raise\" "
        "data-game=\"101\" data-node=\"" +
        id + "\">Поднять предложения</button>";
    out += "<div class=\"tc showcase-table\">";
    // The complete row. Its amount cell says 5 in data-s and 10 in the text, so the value a reader
    // reports shows which of the two it took.
    out += "<a class=\"tc-item\" href=\"/lots/offerEdit?node=" + id +
           "&offer=9001\" data-offer=\"9001\" data-auto=\"1\"><div class=\"tc-server\">Европа</div>"
           "<div class=\"tc-desc\"><div class=\"tc-desc-text\">Мой аккаунт</div></div>"
           "<div class=\"tc-amount\" data-s=\"5\">10 шт.</div>"
           "<div class=\"tc-price\" data-s=\"250\">250 <span class=\"unit\">₽</span>"
           "<i class=\"auto-dlv-icon\"></i></div></a>";
    // The sparse row: the server and description are empty, the amount cell is missing, and the
    // price has no data-s, so 12.5 can only come from the text before the unit. It also has the
    // "warning" class and a dollar price.
    out += "<a class=\"tc-item warning\" href=\"/lots/offerEdit?node=" + id +
           "&offer=9002\" data-offer=\"9002\"><div class=\"tc-server\"></div>"
           "<div class=\"tc-desc\"><div class=\"tc-desc-text\"></div></div>"
           "<div class=\"tc-price\">12.5 <span class=\"unit\">$</span></div></a>";
    // No price: left out.
    out +=
        "<a class=\"tc-item\" data-offer=\"9003\"><div class=\"tc-desc-text\">Без цены</div></a>";
    out += "</div></div>";
    return out;
}

// Only the number in the heading depends on the user. Offers and reviews are the same on each
// profile.
std::string profile(std::uint64_t user) {
    std::string out = "<div class=\"profile-header\"><h1>Профиль " + std::to_string(user) +
                      "</h1>" + fake_profile_rating_html() + "</div>";
    // These rows carry the offer id only in the link, with no data-offer. The first repeats offer
    // 9001 with the title and price it has in own_offers(). The second has no description and no
    // data-s, and the link of the third has no id to read. The section link ends in a query, so
    // the node has to be taken from the path.
    out +=
        "<div class=\"offer\"><div class=\"offer-list-title-container\"><div "
        "class=\"offer-list-title\"><h3><a href=\"/lots/12/?tab=1\">Аккаунты</a></h3></div></div>"
        "<div class=\"tc showcase-table\">"
        "<a class=\"tc-item\" href=\"/lots/offer?id=9001\"><div class=\"tc-desc-text\">Мой "
        "аккаунт</div><div class=\"tc-price\" data-s=\"250\">250 <span "
        "class=\"unit\">₽</span></div></a>"
        "<a class=\"tc-item\" href=\"/lots/offer?id=9005\"><div class=\"tc-price\">7 <span "
        "class=\"unit\">€</span></div></a>"
        "<a class=\"tc-item\" href=\"/lots/offer\"><div class=\"tc-price\">1 <span "
        "class=\"unit\">₽</span></div></a></div></div>";
    // The second section uses other markup for the same things: a /chips/ link, a title without
    // the outer container and heading, and an offer id in data-offer with no link.
    out +=
        "<div class=\"offer\"><div class=\"offer-list-title\"><a href=\"/chips/13/\">Золото</a>"
        "</div><a class=\"tc-item\" data-offer=\"9100\"><div class=\"tc-price\">3 <span "
        "class=\"unit\">₽</span></div></a></div>";
    // One review with its reply. The score is found only in the class name, where rating4 means
    // four, and the date has a note after the time. The reply sits beside the review's row, not
    // inside it, and the hidden "continue" input holds the cursor for more reviews.
    out +=
        "<div class=\"review-container\"><div class=\"review-item\">"
        "<div class=\"review-item-row\"><div class=\"review-item-user\"><div "
        "class=\"media-user-name\"><a href=\"/users/555/\">Покупатель</a></div></div>"
        "<div class=\"review-item-date\">3 января, 12:00, изменён</div>"
        "<div class=\"review-item-order\"><a href=\"/orders/ABCD1234/\">Заказ #ABCD1234</a></div>"
        "<div class=\"review-item-rating\"><div class=\"rating\"><div class=\"rating "
        "rating4\"></div></div></div><div class=\"review-item-text\"> Всё отлично </div>"
        "<div class=\"review-item-detail\">Mythic Quest, 250 ₽</div></div>"
        "<div class=\"review-compiled-reply\"><div>Спасибо!</div></div></div>"
        "<input type=\"hidden\" name=\"continue\" value=\"rv42\"></div>";
    return out;
}

// Builds both order lists. Purchases and sales share three rows and differ there only in the name
// of the other party; sales get two more.
std::string orders(bool sales) {
    const char* party = sales ? "Покупатель" : "Продавец";
    std::string out =
        "<div class=\"orders-filters\"><a href=\"/orders/trade?state=paid\">"
        "Оплаченные</a></div><div class=\"tc table-hover\">";
    // The explicit std::string is needed because a literal and a const char* cannot be joined with
    // +.
    out += std::string(
               "<a class=\"tc-item info\" href=\"/orders/QWERTY12/\"><div "
               "class=\"tc-date\"><div class=\"tc-date-time\">сегодня, 01:05</div></div>"
               "<div class=\"tc-order\">#QWERTY12</div><div class=\"order-desc\"><div>"
               "Мой аккаунт</div><div class=\"text-muted\">Mythic Quest, Аккаунты</div>"
               "</div><div class=\"tc-user\"><div class=\"media media-user online\"><div "
               "class=\"media-user-name\"><span class=\"pseudo-a\" "
               "data-href=\"/users/555/\">") +
           party +
           "</span></div></div></div><div class=\"tc-status text-primary\">Оплачен</div><div "
           "class=\"tc-price\">250 <span class=\"unit\">₽</span></div></a>";
    // This row has no order number cell, description or other party, so its id comes from the link
    // alone. Its date is in numbers, while the first row says "сегодня", and its price is in
    // dollars.
    out +=
        "<a class=\"tc-item warning\" href=\"/orders/ZXCV0001/\"><div "
        "class=\"tc-date-time\">15.11.23</div><div class=\"tc-status text-success\">Закрыт"
        "</div><div class=\"tc-price\">12.5 <span class=\"unit\">$</span></div></a>";
    // A row with a link but no date or status, and a dash where the price would be, so there is no
    // number to parse.
    out += "<a class=\"tc-item\" href=\"/orders/BROKEN/\"><div class=\"tc-price\">—</div></a>";
    if (sales) {
        // One row more per status: refunded by the status cell, paid by the row alone.
        out +=
            "<a class=\"tc-item\" href=\"/orders/REFUND01/\"><div class=\"tc-date-time\">вчера, "
            "23:59</div><div class=\"order-desc\"><div>Золото 100</div><div "
            "class=\"text-muted\">Mythic Quest, Золото</div></div><div class=\"media "
            "media-user\"><div class=\"media-user-name\"><span class=\"pseudo-a\" "
            "data-href=\"/users/556/\">Гость</span></div></div><div class=\"tc-status "
            "text-warning\">Возврат</div><div "
            "class=\"tc-price\">100 <span class=\"unit\">₽</span></div></a>";
        // The price uses a decimal comma, "99,5", while the dollar order above has a point in
        // "12.5". A reader has to accept both.
        out +=
            "<a class=\"tc-item info\" href=\"/orders/PAID0002/\"><div class=\"tc-date-time\">"
            "сегодня, 00:10</div><div class=\"order-desc\"><div>Мой аккаунт</div></div><div "
            "class=\"media media-user\"><div class=\"media-user-name\"><span "
            "class=\"pseudo-a\" data-href=\"/users/557/\">Друг</span></div></div><div "
            "class=\"tc-price\">99,5 <span class=\"unit\">₽</span></div></a>";
    }
    // The spaces around the cursor are part of the value; trimmed, it reads next-page-7.
    out += "</div><input type=\"hidden\" name=\"continue\" value=\" next-page-7  \">";
    return out;
}

}  // namespace

// Puts a paid sale at the top of the sales list. The row is rendered once and shared with the
// handler, with the sale's texts passed through escape_html. The time and the buyer's id 558 are
// fixed. A second call replaces the page again, so only the latest sale is added to the built-in
// rows.
void serve_new_sale(FakeMarket& market, FakeSale sale) {
    auto row = std::make_shared<const std::string>(
        "<a class=\"tc-item info\" href=\"/orders/" + escape_html(sale.id) +
        "/\"><div class=\"tc-date-time\">сегодня, 00:20</div><div class=\"tc-order\">#" +
        escape_html(sale.id) + "</div><div class=\"order-desc\"><div>" + escape_html(sale.title) +
        "</div></div><div class=\"media media-user\"><div class=\"media-user-name\"><span "
        "class=\"pseudo-a\" data-href=\"/users/558/\">" +
        escape_html(sale.buyer) +
        "</span></div></div><div class=\"tc-status text-primary\">Оплачен</div><div "
        "class=\"tc-price\">" +
        escape_html(sale.amount) + " <span class=\"unit\">₽</span></div></a>");
    FakeMarket* m = &market;
    // Pages added later win: this list replaces the built-in one.
    market.page("GET", "/orders/trade", [m, row](const Request&) {
        // The list is built afresh for each request, so the row is inserted once per answer and
        // does not pile up.
        std::string list = orders(true);
        // Must stay identical to the table's opening tag in orders(), because the insert position
        // is worked out from it. Inserting right behind the tag makes the new sale the first row.
        const std::string table = "<div class=\"tc table-hover\">";
        list.insert(list.find(table) + table.size(), *row);
        return html_page(m->page_html("Продажи", list));
    });
}

// Installs the built-in pages. Later registrations win, so this has to run before
// load_lots_scenario or serve_new_sale replace "/" or "/orders/trade". The handlers hold a plain
// pointer to the market, which must outlive them.
void register_catalog_pages(FakeMarket& market) {
    FakeMarket* m = &market;
    market.page(
        "GET", "/",
        [m](const Request& request) {
            auto page = m->main_page_html(request.cookie("golden_key") == m->account().golden_key);
            // The same text is searched for in load_lots_scenario. If the main page's markup
            // changes, both have to follow, or the page is served without its catalogue.
            const std::string placeholder = "<div class=\"promo-games\"></div>";
            if (const auto at = page.find(placeholder); at != std::string::npos) {
                page.replace(at, placeholder.size(), catalog_html);
            }
            return html_page(std::move(page));
        },
        false);
    // Each node gets two pages that share a prefix: node 34, for example, would have /lots/34/ and
    // /lots/34/trade.
    for (const auto node : {fake_node_accounts, fake_node_items, fake_node_empty}) {
        const std::string path = "/lots/" + std::to_string(node) + "/";
        market.page("GET", path, [m, node](const Request&) {
            std::string content = "<div class=\"content-lots\"><h1>Раздел</h1>";
            // The items section is served without the filter form. The empty section keeps the
            // form but has no rows, so the two absences can be checked apart.
            if (node != fake_node_items) content += filters_html;
            content += showcase(node);
            // This link to a section lies outside the showcase table, so it must not be taken for
            // one of its rows.
            content += "<div class=\"related\"><a href=\"/lots/34/\">Ещё</a></div></div>";
            return html_page(m->page_html("Раздел", content));
        });
        market.page("GET", path + "trade", [m, node](const Request&) {
            return html_page(m->page_html("Мои предложения", own_offers(node)));
        });
    }
    // The account's id is read once, at registration, and becomes part of the path. Both values
    // must have the same type for the braced list to compile.
    for (const auto user : {market.account().user_id, fake_other_seller}) {
        market.page("GET", "/users/" + std::to_string(user) + "/", [m, user](const Request&) {
            return html_page(m->page_html("Профиль", profile(user)));
        });
    }
    market.page("GET", "/orders/trade",
                [m](const Request&) { return html_page(m->page_html("Продажи", orders(true))); });
    market.page("GET", "/orders/",
                [m](const Request&) { return html_page(m->page_html("Покупки", orders(false))); });
}

// Kept outside the unnamed namespace so that other pages can show the same rating block. The score
// has a decimal comma, "4,8", while the width in the style has a point, "85.5%", so the two need
// different parsing.
std::string fake_profile_rating_html() {
    return "<div class=\"profile-header-col-rating\"><div class=\"rating-value\">"
           "<span class=\"big\">4,8</span></div><div class=\"rating-full-count\">15 "
           "отзывов</div><div class=\"rating-full-item5\"><div class=\"rating-progress\">"
           "<div style=\"width: 85.5%;\"></div></div></div></div>";
}

}  // namespace zl::fakes

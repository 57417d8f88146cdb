// Every selector the marketplace readers use, grouped by page, each checked against a small
// page fixture that holds its intended element and near misses.

#include "html/selector.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

namespace zl::html {
namespace {

using test::Ids;
using test::ids_of;

// Ties one selector to the ids it must select on its page. The whole list is compared, so a Use
// fails when the selector misses its element and also when it picks up a neighbour. On the header
// page, "a.menu-item-trade > span.badge" expects just bt: the span named deep has the same class
// but sits inside an i element, one level too low for the child combinator.
struct Use {
    // Passed unchanged to Selector::parse. It may be a comma-separated list, in which an element
    // matching several alternatives still counts once: on the seller profile, the link title lies
    // inside both offer-list-title-container and offer-list-title, and is expected a single time.
    // Attribute values appear bare, in single quotes and in double quotes, so the table exercises
    // these three spellings as well.
    const char* selector;
    // Ids in document order, not in the order of the selector's alternatives. The lot editor's
    // list names input, then textarea, then select, yet expects e1, e3, e4, price, because the
    // select e3 comes before the textarea e4 on the page. An empty list means that nothing may
    // match, as for rating-full-item2 to rating-full-item4, which the profile fixture lacks. Give
    // an element an id if a selector can reach it, since ids are what gets compared.
    Ids expected;
};

// A fixture together with the selectors run on it. The fixture is shared by its whole list of
// uses, so an element added for one selector can change the result of another: one more option in
// the lot editor, for instance, would have to be added to the expected ids of the plain "option"
// selector, and to those of "option[selected]" if it carries that attribute.
struct Page {
    // Shown in failure traces to tell which fixture was in use. Nothing looks a page up by this
    // text, so it can be reworded freely.
    const char* name;
    // Chooses parse_fragment when true and parse when false. It is true for the payment option,
    // chat message and currency-switch fixtures, which stand for pieces of markup and not for full
    // pages. A fragment has no body element, so a fixture whose uses select body, such as the main
    // page header or the lot editor, has to keep this false.
    bool fragment;
    // Goes through real tree construction, so markup that the HTML standard rearranges, such as a
    // link nested in a link, does not come out as written. Entities are decoded too: in the
    // checkout fixture, data-content holds an escaped payment-title span, which stays attribute
    // text and adds no element to the tree. The fixtures are raw string literals, so quotes need
    // no escaping, but a closing parenthesis directly followed by a double quote would end the
    // literal early.
    const char* html;
    // Run in the order given, against the same parsed document. The same selector may appear under
    // several pages with different results: "option" expects fo0 and fo1 in the showcase, eo1 and
    // eo2 in the editor, and mo1, mo2 and other-opt in the checkout form.
    std::vector<Use> uses;
};

// Supplies the table that the test walks through. A near miss usually breaks one condition of a
// selector and keeps the others: gt-no-id is a game-title without data-id, tlink has
// data-transaction but is a link and not a div, and outside-table is a tc-item outside the
// showcase table. When a selector gains a condition, add an element that fails just that
// condition; otherwise the table cannot show that the condition has an effect.
const std::vector<Page>& pages() {
    // Built once, on the first call. The braces fill Page by position (name, fragment, html,
    // uses), so reordering the fields of Page or Use means reordering the entries here. As an
    // example of how an entry works, "span.badge.badge-trade" on the header page must give bt2
    // alone, since bt has just the badge class and bt3 just badge-trade. On the showcase page,
    // "a[href*='/lots/']" takes row, sl1 and sl3, because the substring may stand anywhere in the
    // address, and leaves out sl2, which points to /chips/3/.
    static const std::vector<Page> all = {
        {"main page header",
         false,
         R"(<body id="body" data-app-data='{"userId":1}'>
<header id="hdr">
  <a class="dropdown-toggle user-link" id="ul" href="/users/42/"><img id="av" src="/a.png"></a>
  <a class="user-link-dropdown" id="uld" href="/users/42/">p</a>
  <a class="user-link" id="ul-no-toggle"></a>
  <div class="user-link-name" id="uln">Seller</div>
  <a class="menu-item-logout" id="lo" href="/account/logout?token=abc">x</a>
  <a class="dropdown-toggle menu-item-currencies" id="cur">USD</a>
</header>
<div id="live-counters" data-orders="o" data-chat="c"></div>
<a class="menu-item-trade" id="mt"><span class="badge" id="bt">1</span><i><span class="badge" id="deep">9</span></i></a>
<span class="badge badge-trade" id="bt2">2</span><span class="badge-trade" id="bt3">0</span>
<a class="menu-item-orders" id="mo"><span class="badge" id="bo">3</span></a>
<span class="badge badge-orders" id="bo2">4</span>
<a class="menu-item-chat" id="mc"><span class="badge" id="bc">5</span></a>
<span class="badge badge-chat" id="bc2">6</span>
<a class="menu-item-balance" id="mb"><span class="badge" id="bb">1 234,56 ₽</span></a>
<span class="badge badge-balance" id="bb2">7</span>
</body>)",
         {
             {"header", {"hdr"}},
             {"a.dropdown-toggle.user-link", {"ul"}},
             {"div.user-link-name", {"uln"}},
             {"body", {"body"}},
             {"a.user-link-dropdown", {"uld"}},
             {"img", {"av"}},
             {"#live-counters", {"live-counters"}},
             {"a.menu-item-trade > span.badge", {"bt"}},
             {"span.badge.badge-trade", {"bt2"}},
             {"a.menu-item-orders > span.badge", {"bo"}},
             {"span.badge.badge-orders", {"bo2"}},
             {"a.menu-item-chat > span.badge", {"bc"}},
             {"span.badge.badge-chat", {"bc2"}},
             {"a.menu-item-balance > span.badge", {"bb"}},
             {"span.badge.badge-balance", {"bb2"}},
             {"a.dropdown-toggle.menu-item-currencies", {"cur"}},
             {"a.menu-item-logout", {"lo"}},
         }},

        {"catalogue (main page)",
         false,
         R"(
<div class="promo-game-list" id="gl1"></div>
<div class="promo-game-list" id="gl2">
 <div class="promo-game-item" id="gi">
  <div class="game-title" data-id="1" id="gt"><a href="/games/1" id="gta">Game</a></div>
  <div class="game-title" id="gt-no-id"></div>
  <div role="group" id="rg"><button data-id="10" id="rb1">EU</button><button id="rb2">none</button></div>
  <div role="toolbar"><button data-id="11" id="rb3">x</button></div>
  <ul class="list-inline" data-id="10" id="uli"><li><a href="/lots/5/" id="sl">Accounts</a></li><li><a id="nolink">x</a></li></ul>
  <ul class="list-inline" id="uli-no-id"></ul>
 </div>
</div>)",
         {
             {"div.promo-game-list", {"gl1", "gl2"}},
             {"div.promo-game-item", {"gi"}},
             {"div.game-title[data-id]", {"gt"}},
             {"a", {"gta", "sl", "nolink"}},
             {"div[role=group] button[data-id]", {"rb1"}},
             {"ul.list-inline[data-id]", {"uli"}},
             {"li a[href]", {"sl"}},
         }},

        {"section showcase and filters",
         false,
         R"(
<div class="showcase-filters" id="sf"><form id="ff">
  <select name="f-1" id="fsel"><option value="" id="fo0">Any</option><option value="eu" id="fo1">EU</option></select>
  <div class="form-group" id="fg"><label class="control-label" id="cl">Server</label><label id="plain-label">x</label>
    <div class="lot-field-radio-box" id="rbx"><input type="hidden" class="radio-box-value" name="f-3" id="rbv">
      <button value="1" id="bv1">A</button><button id="bv0">B</button></div>
    <label class="form-control-box" id="fcb"><input type="checkbox" name="f-2" id="chk"><span id="fcbs">Flag</span><i><span id="deep-span">x</span></i></label>
  </div>
  <input class="showcase-filter-text" placeholder="Search" name="q" id="fq"><input type="submit" id="nameless">
</form></div>
<div class="lot-fields" data-fields="[]" id="lf"></div><div class="lot-fields" id="lf-no-data"></div>
<div class="showcase" data-game="7" id="sc">
 <a class="tc-item" href="/lots/offer?id=11" data-online="1" id="row">
  <div class="tc-desc-text" id="desc">Desc</div>
  <div class="tc-server" id="srv">EU</div><div class="tc-side" id="side">A</div>
  <div class="tc-user" id="tu"><div class="media-user" id="mu">
    <div class="avatar-photo" data-href="/users/5/" id="dh"></div><div data-href="/chat/5" id="dh-other"></div>
    <div class="media-user-name" id="mun">Bob</div><div class="media-user-reviews" id="mur">15</div>
    <div class="media-user-info" id="mui">3 года</div>
    <div class="rating-stars" id="rs"><i class="fas fa-star" id="f1"></i><i class="far" id="f2"></i></div>
    <span class="rating-mini-count" id="rmc">15</span></div></div>
  <div class="tc-amount" id="amt">5</div>
  <div class="tc-price" data-s="10" id="pr">10 <span class="unit" id="unit">₽</span></div>
 </a>
 <div class="tc-item" id="not-a-row"></div>
</div>
<div data-href="/users/9/" id="outside"></div>
<a href="/lots/12/" id="sl1">x</a><a href="/chips/3/" id="sl2">y</a><a href="https://h/lots/offer?id=5" id="sl3">z</a>)",
         {
             {"div.showcase", {"sc"}},
             {"a.tc-item", {"row"}},
             {"div.showcase-filters form", {"ff"}},
             {"div.lot-fields[data-fields]", {"lf"}},
             {"div.tc-price", {"pr"}},
             {"span.unit", {"unit"}},
             {"div.tc-user [data-href*=\"/users/\"]", {"dh"}},
             {"div.rating-stars", {"rs"}},
             {"i.fas", {"f1"}},
             {"span.rating-mini-count", {"rmc"}},
             {"div.media-user-reviews", {"mur"}},
             {"div.media-user-name", {"mun"}},
             {"div.tc-desc-text", {"desc"}},
             {"div.tc-server", {"srv"}},
             {"div.tc-side", {"side"}},
             {"div.tc-amount", {"amt"}},
             {"div.media-user-info", {"mui"}},
             {"select[name], input[name]", {"fsel", "rbv", "chk", "fq"}},
             {"option", {"fo0", "fo1"}},
             {"button[value]", {"bv1"}},
             {"label.control-label", {"cl"}},
             {"label.form-control-box > span", {"fcbs"}},
             {"a[href*='/lots/']", {"row", "sl1", "sl3"}},
         }},

        {"seller's own offers in a section",
         false,
         R"(
<div class="content-lots"><div class="showcase-table">
  <a class="tc-item warning" data-offer="5" id="own"><div class="tc-price" id="op"><i class="auto-dlv-icon" id="auto"></i>10 <span class="unit">₽</span></div></a>
 </div><a class="tc-item" id="outside-table"></a></div>
<div class="showcase-table"><a class="tc-item" id="outside-content"></a></div>
<button class="js-lot-raise" data-game="41" id="raise"></button><button class="js-lot-raise" id="raise-no-game"></button>
<div class="back-link"><a href="/lots/5/" id="bl"><span class="inside" id="bli">Section</span></a><span class="inside" id="bli-out">x</span></div>
<i class="auto-dlv-icon" id="auto-out"></i>)",
         {
             {"div.content-lots div.showcase-table a.tc-item", {"own"}},
             {"button.js-lot-raise[data-game]", {"raise"}},
             {"div.back-link a span.inside", {"bli"}},
             {"div.tc-price i.auto-dlv-icon", {"auto"}},
         }},

        {"lot editor",
         false,
         R"(<body data-app-data='{"uploadOptions":{}}' id="body">
<p class="lead" id="lead">text</p><p id="plain-p"></p>
<form class="form-offer-editor" data-offer='{"amount":3}' id="form">
 <input type="hidden" name="csrf_token" value="t" id="e1">
 <input name="x" disabled id="e2"><input id="e-nameless">
 <div class="lot-field" data-id="f1"><div class="form-group" id="g"><label class="control-label" id="gl">Label</label>
   <select name="fields[f1]" id="e3"><option value="a" id="eo1">A</option><option value="b" selected id="eo2">B</option></select>
   <select name="fields[off]" disabled id="e-off"></select>
   <p class="help-block" id="help">help</p><span class="form-control-feedback" id="fb">₽</span>
   <div class="lot-field-radio-box" id="erb"><button value="1" id="ebtn">One</button></div><button id="loose-btn"></button></div></div>
 <textarea name="fields[desc]" id="e4">x</textarea><textarea name="t2" disabled id="e-off2"></textarea>
 <div class="price-wrap"><input name="price" id="price"><span class="form-control-feedback" id="pfb">₽</span></div>
 <div class="lot-fields" data-fields="[]" id="elf"></div>
 <ul class="attachments-list"><li class="attachments-item" data-file-id="9" id="att"><img src="/x.jpg" id="attimg"><img id="img-no-src"><a href="/full.jpg" id="atta"></a><a id="a-no-href"></a></li>
   <li class="attachments-item" id="att-no-file"></li></ul>
</form></body>)",
         {
             {"form.form-offer-editor", {"form"}},
             {"p.lead", {"lead"}},
             {"input[name]:not([disabled]), textarea[name]:not([disabled]), "
              "select[name]:not([disabled])",
              {"e1", "e3", "e4", "price"}},
             {"option", {"eo1", "eo2"}},
             {"option[selected]", {"eo2"}},
             {"label.control-label", {"gl"}},
             {"p.help-block", {"help"}},
             {"span.form-control-feedback", {"fb", "pfb"}},
             {".lot-field-radio-box button", {"ebtn"}},
             {"div.lot-fields[data-fields]", {"elf"}},
             {"ul.attachments-list li.attachments-item[data-file-id]", {"att"}},
             {"img[src]", {"attimg"}},
             {"a[href]", {"atta"}},
             {"body[data-app-data]", {"body"}},
             {"input[name=price]", {"price"}},
         }},

        {"offer page and checkout form",
         false,
         R"(
<div class="back-link"><a href="/lots/5/" id="bl"><span class="inside" id="bli">S</span></a><a id="bl-no-href"></a></div>
<div class="param-list"><div class="param-item" id="pi"><h5 id="h">Краткое описание</h5><div id="pv">text</div></div></div>
<div class="param-item" id="pi-outside"></div>
<ul class="attachments-list"><li><a class="attachments-thumb" href="https://x/1.jpg" id="thumb"></a><a class="attachments-thumb" id="thumb-no-href"></a></li></ul>
<form action="/orders/new" method="post" id="of">
 <input type="hidden" name="offer_id" value="5" id="c1"><input type="hidden" name="csrf_token" value="t" id="c2">
 <div class="form-group"><label class="control-label" id="cl">Nick</label><input name="nick" id="c3"><input name="dis" disabled id="c-dis"></div>
 <select name="method" data-balance-rub="10" id="m">
  <option value="1" data-content='&lt;span class="payment-title"&gt;Card&lt;/span&gt;' id="mo1">Card</option><option value="2" id="mo2">x</option></select>
 <select name="other" id="sel-other"><option data-content="x" id="other-opt"></option></select>
</form>
<form action="/orders/other" id="of2"></form>
<p class="lead" id="lead">...</p><div class="alert-danger" id="ad"></div><div class="alert-warning" id="aw"></div>
<span class="help-block text-danger" id="htd"></span><span class="help-block" id="hb"></span>
<div class="page-content"><h1 id="h1">T</h1></div><h1 id="h1-out">U</h1>)",
         {
             {"select[name=method]", {"m"}},
             {"select[name=method] option[data-content]", {"mo1"}},
             {"div.back-link a[href]", {"bl"}},
             {"div.param-list div.param-item", {"pi"}},
             {"h5", {"h"}},
             {"ul.attachments-list a.attachments-thumb[href]", {"thumb"}},
             {"span.inside", {"bli"}},
             {"form[action*=\"orders/new\"]", {"of"}},
             {"input[name]:not([disabled]), select[name]:not([disabled]), "
              "textarea[name]:not([disabled])",
              {"c1", "c2", "c3", "m", "sel-other"}},
             {"option", {"mo1", "mo2", "other-opt"}},
             {"label.control-label", {"cl"}},
             {"p.lead, div.alert-danger, div.alert-warning, .help-block.text-danger, "
              "div.page-content h1",
              {"lead", "ad", "aw", "htd", "h1"}},
         }},

        {"payment option content (fragment)",
         true,
         R"(<span class="payment-title" id="pt">Card</span> <span class="payment-value" id="pv">105 ₽</span><span id="plain">x</span>)",
         {
             {"span.payment-title", {"pt"}},
             {"span.payment-value", {"pv"}},
         }},

        {"chat message (fragment)",
         true,
         R"(
<div class="chat-msg-item" id="msg"><div class="chat-message blocked" id="blk">
  <a class="chat-msg-author-link" href="/users/1/" id="auth">Bob</a><a href="/users/1/" id="plain-link"></a>
  <div class="chat-msg-text" id="txt">hi<br>there</div></div></div>
<div class="chat-message" id="not-blocked"></div><div class="blocked" id="only-blocked"></div>)",
         {
             {"div.chat-msg-item", {"msg"}},
             {"a.chat-msg-author-link", {"auth"}},
             {"div.chat-msg-text", {"txt"}},
             {"div.chat-message.blocked", {"blk"}},
         }},

        {"order page",
         false,
         R"(
<div class="param-item" id="pi1"><h5 id="h1">Раздел</h5><div><a href="/lots/5/" id="sec">S</a><a id="no-href"></a></div></div>
<div class="param-item" id="pi2"><h5 id="h2">Оплаченный товар</h5><div class="secret-placeholder" id="sp">code</div></div>
<div class="media-user-name" id="mun"><a href="/users/7/" id="u1">A</a><span data-href="/users/8/" id="u2">B</span><a href="/orders/1/" id="notuser">x</a></div>
<a href="/users/9/" id="outside"></a>)",
         {
             {"div.param-item", {"pi1", "pi2"}},
             {"h5", {"h1", "h2"}},
             {"a[href]", {"sec", "u1", "notuser", "outside"}},
             {".secret-placeholder", {"sp"}},
             {".media-user-name a[href*='/users/'], .media-user-name [data-href*='/users/']",
              {"u1", "u2"}},
         }},

        {"seller profile",
         false,
         R"(
<div class="offer" id="off"><div class="offer-list-title-container"><div class="offer-list-title"><h3><a href="/lots/5/" id="title">Sec</a></h3></div></div>
 <a class="tc-item" href="/lots/offer?id=1" id="prow"><div class="tc-desc-text" id="pdesc">T</div><div class="tc-price" data-s="1" id="pprice">1 <span class="unit">₽</span></div></a></div>
<div class="offer-list" id="not-offer"></div>
<div class="param-item mb10" id="rb"><div class="rating-value" id="rv"><span class="big" id="big">4.9</span><span id="small">x</span></div>
 <div class="mb5" id="mb5">15 отзывов</div>
 <div class="rating-full-item5" id="rfi5"><div class="rating-progress"><div style="width: 85.5%;" id="bar5"></div></div></div>
 <div class="rating-full-item1" id="rfi1"><div class="rating-progress"><span><div style="width:1%" id="nested"></div></span><div style="width:1%" id="bar1"></div><div id="nostyle"></div></div></div></div>
<div class="param-item" id="not-mb10"></div>
<div class="profile-header-col-rating" id="phr"><div class="rating-full-count" id="rfc">15</div></div>
<div class="review-item" id="rev"><div class="review-item-user"><div class="media-user-name"><a href="/users/3/" id="rauth">Ann</a></div></div>
 <div class="review-item-date" id="rdate">12 января, 14:30</div><div class="review-item-order"><a href="/orders/ABC/" id="rord">#ABC</a><a id="rord-no-href"></a></div>
 <div class="review-item-rating"><div class="rating"><div class="rating5" id="rstars"></div><span><div class="rating4" id="rstars-deep"></div></span></div></div>
 <div class="review-item-text" id="rtext">ok</div><div class="review-item-detail" id="rdetail">d</div>
 <div class="review-compiled-reply"><div id="reply">thanks</div><div class="muted" id="reply-classed">x</div><span><div id="reply-deep"></div></span></div></div>
<input type="hidden" name="continue" value="abc" id="cont"><input type="text" name="continue" id="cont-text"><input type="hidden" name="other" id="hidden-other">
<div class="modal-title" id="mt">T</div>)",
         {
             {"div.offer", {"off"}},
             {"div.offer-list-title-container a[href], div.offer-list-title a[href]", {"title"}},
             {"a.tc-item", {"prow"}},
             {"div.tc-price", {"pprice"}},
             {"div.tc-desc-text", {"pdesc"}},
             {"div.param-item.mb10", {"rb"}},
             {"div.rating-value, div.rating-full-item5", {"rv", "rfi5"}},
             {"div.mb5", {"mb5"}},
             {"div.profile-header-col-rating", {"phr"}},
             {"div.rating-full-count", {"rfc"}},
             {"div.rating-value span.big", {"big"}},
             {"div.rating-full-item1 div.rating-progress > div[style]", {"bar1"}},
             {"div.rating-full-item2 div.rating-progress > div[style]", {}},
             {"div.rating-full-item3 div.rating-progress > div[style]", {}},
             {"div.rating-full-item4 div.rating-progress > div[style]", {}},
             {"div.rating-full-item5 div.rating-progress > div[style]", {"bar5"}},
             {"div.review-item", {"rev"}},
             {"input[type=hidden][name=continue]", {"cont"}},
             {"div.review-item-user div.media-user-name a", {"rauth"}},
             {"div.review-item-date", {"rdate"}},
             {"div.review-item-order a[href]", {"rord"}},
             {"div.review-item-rating div.rating > div", {"rstars"}},
             {"div.review-item-text", {"rtext"}},
             {"div.review-item-detail", {"rdetail"}},
             {"div.review-compiled-reply > div:not([class])", {"reply"}},
         }},

        {"orders list",
         false,
         R"(
<a class="tc-item info" href="/orders/ABC/" id="orow">
 <div class="tc-date-time" id="odate">сегодня, 12:00</div><div class="tc-order" id="onum">#ABC</div>
 <div class="order-desc" id="od"><div id="otitle">Title</div><div class="text-muted" id="ocat">Game</div><span><div id="nested">x</div></span></div>
 <div class="tc-price" id="oprice">100 ₽</div>
 <div class="media-user online" id="omu"><div class="media-user-name" id="omun"><span data-href="/users/5/" id="obuyer">Bob</span><span id="plain">x</span></div></div>
 <div class="tc-status text-success" id="ostatus">Closed</div></a>
<a class="tc-item" href="/lots/offer?id=1" id="notorder"></a>
<input type="hidden" name="continue" value="t" id="cont">)",
         {
             {"a.tc-item[href*='/orders/']", {"orow"}},
             {"input[type=hidden][name=continue]", {"cont"}},
             {"div.tc-order", {"onum"}},
             {"div.tc-date-time", {"odate"}},
             {"div.tc-price", {"oprice"}},
             {"div.media-user", {"omu"}},
             {"div.media-user-name [data-href], div.media-user-name a[href]", {"obuyer"}},
             {"div.media-user-name", {"omun"}},
             {"div.order-desc > div:not(.text-muted)", {"otitle"}},
             {"div.order-desc div.text-muted", {"ocat"}},
             {"div.tc-status", {"ostatus"}},
         }},

        {"currency-switch window (fragment)",
         true,
         R"(<div class="modal-header"><h4 class="modal-title" id="mt">Title</h4></div><div class="modal-body" id="mb">Body</div>)",
         {
             {".modal-title", {"mt"}},
             {".modal-body", {"mb"}},
         }},

        {"balance page",
         false,
         R"(
<span class="balances-value" id="bv1">1 000 ₽</span><span class="balances-value" id="bv2">5 $</span>
<div class="withdraw-box" data-data="{}" id="wb"></div><div class="withdraw-box" id="wb-no-data"></div>
<form id="wf"><input type="hidden" name="csrf_token" value="t" id="csrf">
 <select name="currency_id" id="cs"><option value="rub" data-content='x' id="co1">r</option><option id="co-no-value">none</option></select>
 <select name="wallet_extra"><option value="sber" id="we1">Sber</option></select></form>
<input name="csrf_token" id="csrf-outside"><select name="x"><option value="1" id="other-option"></option></select>)",
         {
             {"span.balances-value", {"bv1", "bv2"}},
             {"div.withdraw-box[data-data]", {"wb"}},
             {"form input[name=csrf_token]", {"csrf"}},
             {"select[name=currency_id] option[value]", {"co1"}},
             {"select[name=wallet_extra] option[value]", {"we1"}},
         }},

        {"transactions page",
         false,
         R"(
<div class="tc-item transaction-status-complete" data-transaction="55" id="trow">
 <span class="tc-date-time" id="tdate">вчера, 10:00</span><div class="tc-price" id="tprice">−1 500 ₽</div>
 <span class="tc-title" id="ttitle">Payment #A1</span><span class="tc-payment-number" id="tnum">1234</span>
 <span class="payment-logo payment-method-21" id="tlogo"></span></div>
<div class="tc-item" id="tnot"></div><a class="tc-item" data-transaction="1" id="tlink"></a>
<input type="hidden" name="continue" value="77" id="tcont">)",
         {
             {"div.tc-item[data-transaction]", {"trow"}},
             {"input[type=hidden][name=continue]", {"tcont"}},
             {"span.tc-date-time", {"tdate"}},
             {"div.tc-price", {"tprice"}},
             {"span.tc-title", {"ttitle"}},
             {"span.tc-payment-number", {"tnum"}},
             {"span.payment-logo", {"tlogo"}},
         }},
    };
    // Returning a reference is valid because the vector is static and outlives the call; a plain
    // local here would leave the caller with a dangling reference.
    return all;
}

// Parses a page once, then compiles and runs its selectors one after another on that document. A
// wrong match is recorded and the run goes on, so one run can report several mismatches, whereas a
// selector that does not compile ends the test at that point. To cover a new selector, add a Use
// to the fitting page; the loops need no change.
TEST(PageSelectorsTest, EveryReaderSelectorCompilesAndFindsItsElement) {
    // Bound by reference, since copying a Page would also copy its vector of uses with their id
    // lists.
    for (const auto& page : pages()) {
        // Holds until the end of this iteration, so a failure inside the inner loop is reported
        // together with the page it happened on. The assertions below do not mention the page
        // themselves.
        SCOPED_TRACE(page.name);
        // Created outside the inner loop, so the page's selectors share one tree and the matched
        // elements are read while that tree still exists. With parse, the fixture gets html, head
        // and body elements around it even where it does not spell them out; with parse_fragment,
        // its top-level nodes become children of the root. Combinators between the fixture's own
        // elements work the same in both.
        const auto doc =
            page.fragment ? Document::parse_fragment(page.html) : Document::parse(page.html);
        // The document is const and each selector is compiled afresh, so the result of one use
        // does not depend on those before it.
        for (const auto& use : page.uses) {
            // Nested in the page trace: a failure lists both the selector and the page, and the
            // selector part is dropped before the next use begins.
            SCOPED_TRACE(use.selector);
            // Declared inside the loop so that each selector starts with an empty message and
            // cannot show the text left by an earlier one.
            std::string error;
            // Takes the parse form that reports failure through its result and the error string,
            // so that a selector which does not compile can be reported with its reason. The
            // result has to be tested before it is dereferenced for select.
            const auto selector = Selector::parse(use.selector, &error);
            // ASSERT and not EXPECT, because the next line dereferences the result. It returns
            // from the whole test body, so the remaining uses and pages are not run until the
            // faulty selector is corrected.
            ASSERT_TRUE(selector) << error;
            // Compares number, order and ids at once. For "li a[href]" on the catalogue page,
            // three links are candidates: gta has an href but stands in a div and not in an li,
            // nolink is in an li but has no href, and sl meets both conditions, so the result must
            // be exactly sl. EXPECT lets the loop go on to the next selector after a mismatch.
            EXPECT_EQ(ids_of(select(doc, *selector)), use.expected);
        }
    }
}

}  // namespace
}  // namespace zl::html

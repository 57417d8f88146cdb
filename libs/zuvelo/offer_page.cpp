/*
 * Reads an offer page of the marketplace: balances and payment methods from the payment form, and
 * parameters, descriptions and pictures from the rest. load_offer_balances fetches its page
 * itself, while the other readers work on a page or element they are given. parse_offer_for_borrow
 * gathers an offer into one BorrowedOffer, and build_borrowed_fields matches a list of such
 * parameters by label with the controls of an editor form. Incomplete entries are skipped; a page
 * without the payment form, the back link or a readable section id gives an error.
 */
#include "zuvelo/offer_page.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/label_key.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kMethodSelect{"select[name=method]"};
const html::StaticSelector kMethodOptions{"select[name=method] option[data-content]"};
const html::StaticSelector kPaymentTitle{"span.payment-title"};
const html::StaticSelector kPaymentValue{"span.payment-value"};
const html::StaticSelector kBackLink{"div.back-link a[href]"};
const html::StaticSelector kParamItem{"div.param-list div.param-item"};
const html::StaticSelector kHeading{"h5"};
const html::StaticSelector kThumb{"ul.attachments-list a.attachments-thumb[href]"};
const html::StaticSelector kInside{"span.inside"};

// Stricter than parse_number_text: apart from outer white space and a decimal comma the text must
// be a plain number, so "1 234" gives nothing.
std::optional<double> read_number(std::string_view text) {
    std::string value(core::trim(text));
    std::replace(value.begin(), value.end(), ',', '.');
    return parse_decimal(value);
}

// Reports the width in bytes so that the caller steps over whole characters; the no-break space
// takes two bytes in UTF-8. The position must lie inside the text.
bool is_price_char(std::string_view text, std::size_t pos, std::size_t& width) {
    const char c = text[pos];
    width = 1;
    if ((c >= '0' && c <= '9') || c == ' ' || c == ',' || c == '.') return true;
    if (text.substr(pos).starts_with("\u00A0")) {
        width = 2;
        return true;
    }
    return false;
}

// Walks the tree in document order. Line breaks of the source are dropped from text nodes, so each
// line feed in the output stands for a br.
void append_line_text(html::Node node, std::string& out) {
    if (node.is_text()) {
        for (const char c : node.text()) {
            if (c != '\r' && c != '\n') out += c;
        }
        return;
    }
    const auto element = node.as_element();
    if (!element) return;
    if (element.is("br")) out += '\n';
    for (const auto child : element.children()) append_line_text(child, out);
}

// Text with a line feed per br; source line breaks dropped; lines right-trimmed.
std::string line_text(html::Element element) {
    std::string raw;
    append_line_text(element.as_node(), raw);
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const auto end = raw.find('\n', start);
        std::string_view line = std::string_view(raw).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        const auto trimmed = core::trim(line);
        if (!trimmed.empty()) {
            // Trims the right side only: the distance between the two starts is the leading white
            // space, which is kept. For "  ab " that is 2 plus the trimmed length 2, so "  ab"
            // remains. This needs core::trim to return a view into the line.
            line = line.substr(
                0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
        } else {
            // A blank line becomes empty, but its line feed is still added below, so paragraphs
            // stay apart.
            line = {};
        }
        joined += line;
        if (end == std::string::npos) break;
        joined += '\n';
        start = end + 1;
    }
    // Removes blank lines at both ends, and with them the indentation of the first line.
    return std::string(core::trim(joined));
}

}  // namespace

std::optional<OfferBalance> read_offer_balance(html::Element select, std::string_view code) {
    const auto total = select.attr("data-balance-total-" + std::string(code));
    const auto available = select.attr("data-balance-" + std::string(code));
    // Both attributes must be present and readable; half a balance is treated as none.
    if (!total || !available) return std::nullopt;
    const auto t = read_number(*total);
    const auto a = read_number(*available);
    if (!t || !a) return std::nullopt;
    // The total is never reported below the available amount: 50 in total with 80 available gives
    // 80 and 80.
    return OfferBalance{std::string(code), std::max(*t, *a), *a};
}

// The client and the id are taken by value, so the coroutine holds its own copies while it is
// suspended.
core::Task<core::Result<std::vector<OfferBalance>, MarketError>> load_offer_balances(
    MarketClient client, std::uint64_t offer_id) {
    auto loading = get_page(client, "lots/offer?id=" + std::to_string(offer_id));
    auto page = co_await std::move(loading);
    if (!page) co_return std::move(page).error();
    const auto doc = html::Document::parse(*page);
    const auto select = html::select_first(doc, kMethodSelect);
    if (!select) co_return MarketError::parse("на странице лота нет формы оплаты с балансом");
    std::vector<OfferBalance> out;
    // A currency without a readable balance is left out, and the result keeps this order. Only
    // when all three are missing does the call fail.
    for (const char* code : {"rub", "usd", "eur"}) {
        if (auto balance = read_offer_balance(select, code)) out.push_back(std::move(*balance));
    }
    if (out.empty()) co_return MarketError::parse("в форме оплаты нет данных о балансе");
    co_return out;
}

std::vector<PaymentMethod> parse_offer_payment_methods(const html::Document& page) {
    std::vector<PaymentMethod> out;
    for (const auto option : html::select(page, kMethodOptions)) {
        if (option.has_class("hidden")) continue;
        // The attribute's value is itself HTML, so it is parsed as a separate fragment before the
        // title and value can be selected.
        const auto fragment =
            html::Document::parse_fragment(option.attr("data-content").value_or(""));
        const auto title = html::select_first(fragment.root(), kPaymentTitle);
        if (!title) continue;
        PaymentMethod method;
        method.name = html::element_text(title);
        const auto value = html::select_first(fragment.root(), kPaymentValue);
        if (!value) continue;
        const std::string text(core::trim(html::element_text(value)));
        // Splits the text after its leading run of price characters: "1 234,56 ₽" gives the price
        // 1234.56 and the unit "₽". Text that starts with anything else has an empty run, and the
        // option is skipped.
        std::size_t run = 0;
        std::size_t width = 0;
        while (run < text.size() && is_price_char(text, run, width)) run += width;
        const auto price = parse_number_text(std::string_view(text).substr(0, run));
        if (!price) continue;
        method.price = *price;
        method.unit = std::string(core::trim(std::string_view(text).substr(run)));
        if (method.unit.empty()) continue;
        std::string_view factors = option.attr("data-factors").value_or("");
        // Keeps positive finite numbers only, by the same rules as parse_factor_list. An option
        // without usable factors is still listed, with an empty list.
        while (true) {
            const auto comma = factors.find(',');
            const auto number = parse_decimal(core::trim(factors.substr(0, comma)));
            if (number && std::isfinite(*number) && *number > 0) method.factors.push_back(*number);
            if (comma == std::string_view::npos) break;
            factors.remove_prefix(comma + 1);
        }
        if (method.name.empty()) continue;
        out.push_back(std::move(method));
    }
    return out;
}

// Searches the raw attribute text instead of parsing it: the price is what stands between the
// first ">" after "payment-value" and the next "<". Unlike parse_offer_payment_methods, it needs a
// currency sign, because parse_money does.
std::optional<Money> read_option_price(html::Element option) {
    const auto content = option.attr("data-content");
    if (!content) return std::nullopt;
    const auto at = content->find("payment-value");
    if (at == std::string_view::npos) return std::nullopt;
    const auto open = content->find('>', at);
    if (open == std::string_view::npos) return std::nullopt;
    // When no "<" follows, the length computed from npos is still larger than the rest, so substr
    // takes everything to the end.
    std::string text(content->substr(open + 1, content->find('<', open + 1) - (open + 1)));
    // The search resumes at the same position because erasing moves the rest of the text there.
    // With "от" gone, a leading hyphen comes first, where parse_money looks for it.
    for (auto pos = text.find("от"); pos != std::string::npos; pos = text.find("от", pos)) {
        text.erase(pos, std::string_view("от").size());
    }
    return parse_money(core::trim(text));
}

std::vector<OfferParam> read_offer_params(const html::Document& page) {
    std::vector<OfferParam> out;
    for (const auto item : html::select(page, kParamItem)) {
        bool inside_form = false;
        // Climbs through the ancestors to leave out items that belong to a form or the order price
        // block, which share the markup of the offer's own parameters.
        for (auto up = item.parent(); up; up = up.parent()) {
            if (up.is("form") || up.has_class("js-order-prices")) {
                inside_form = true;
                break;
            }
        }
        if (inside_form) continue;
        const auto heading = html::select_first(item, kHeading);
        if (!heading) continue;
        // The first direct div child with text is the value. An item whose divs are all empty is
        // not listed.
        for (const auto child : item.child_elements()) {
            if (!child.is("div")) continue;
            std::string value = html::element_text(child);
            if (value.empty()) continue;
            out.push_back({html::element_text(heading), std::move(value)});
            break;
        }
    }
    return out;
}

core::Result<BorrowedOffer, MarketError> parse_offer_for_borrow(std::string_view page) {
    const auto doc = html::Document::parse(page);
    const auto back = html::select_first(doc, kBackLink);
    // The back link is the test for a live offer page and also the source of the section id, so
    // nothing is read without it.
    if (!back) return MarketError::other("лот не найден или уже снят с продажи");
    std::string_view href = back.attr("href").value_or("");
    // Query, fragment and trailing slashes go first so that the last segment is the id:
    // "/chips/12/?x=1" is cut to "/chips/12" and gives 12.
    href = href.substr(0, href.find_first_of("?#"));
    while (href.ends_with('/')) href.remove_suffix(1);
    const auto slash = href.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? href : href.substr(slash + 1);
    const auto node = parse_u64(last);
    if (!node) return MarketError::parse("не нашёл раздел лота");
    BorrowedOffer out;
    out.node_id = *node;
    if (slash != std::string_view::npos) {
        std::string_view before = href.substr(0, slash);
        // Without another slash rfind returns npos, and adding 1 wraps to 0, so the whole text is
        // taken. "chips/12" therefore works like "/chips/12".
        before = before.substr(before.rfind('/') + 1);
        out.chips = before == "chips";
    }
    for (const auto item : html::select(doc, kParamItem)) {
        const auto heading = html::select_first(item, kHeading);
        if (!heading) continue;
        const std::string label = core::to_lower(html::element_text(heading));
        // Stays empty, and tests false, when the item has no direct div child. Unlike in
        // read_offer_params, the first div is taken even if it has no text.
        html::Element div;
        for (const auto child : item.child_elements()) {
            if (child.is("div")) {
                div = child;
                break;
            }
        }
        if (!div) continue;
        // Each description is filled by the first matching item that has text; later ones cannot
        // overwrite it.
        if (out.short_description.empty() &&
            (label == "краткое описание" || label == "short description")) {
            out.short_description = html::element_text(div);
        } else if (out.detailed_description.empty() &&
                   (label == "подробное описание" || label == "detailed description")) {
            // Uses line_text so that the line breaks of the long description survive.
            out.detailed_description = line_text(div);
        }
    }
    for (const auto thumb : html::select(doc, kThumb)) {
        std::string address(core::trim(thumb.attr("href").value_or("")));
        // Only absolute https addresses are kept, each once, in the order of the page.
        if (address.size() >= 8 && address.starts_with("https://") &&
            std::find(out.images.begin(), out.images.end(), address) == out.images.end()) {
            out.images.push_back(std::move(address));
        }
    }
    // Items read above as descriptions can appear in this list too; is_unplaced_param later keeps
    // them out of the unmatched labels.
    out.params = read_offer_params(doc);
    if (const auto inside = html::select_first(back, kInside)) {
        out.section_name = html::element_text(inside);
    }
    for (const auto option : html::select(doc, kMethodOptions)) {
        const auto price = read_option_price(option);
        if (!price || !(price->amount > 0)) continue;
        // Keeps the smallest positive amount; on a tie the earlier option stays.
        if (!out.price || price->amount < out.price->amount) out.price = price;
    }
    return out;
}

// Tells whether a label should be reported as left over. Parameters already used and labels from
// the fixed list are not; the comparison is on the whole label in lower case.
bool is_unplaced_param(const OfferParam& param, bool taken) {
    if (taken) return false;
    const std::string label = core::to_lower(param.label);
    for (const char* skip :
         {"наличие", "подробное описание", "краткое описание", "описание", "картинки"}) {
        if (label == skip) return false;
    }
    return true;
}

BorrowedFields build_borrowed_fields(const std::vector<EditorControl>& controls,
                                     const std::vector<OfferParam>& params) {
    BorrowedFields out;
    // Runs parallel to params and lets each parameter fill at most one field, so two controls with
    // the same label take two different parameters in turn.
    std::vector<bool> taken(params.size(), false);
    for (const auto& control : controls) {
        const std::string& name = control.name;
        // Besides the two id fields, only "fields[...]" names qualify, without the "[ru]" and
        // "[en]" variants and the image list.
        const bool eligible = name == "server_id" || name == "side_id" ||
                              (name.starts_with("fields[") && !name.ends_with("[ru]") &&
                               !name.ends_with("[en]") && name != "fields[images]");
        if (!eligible) continue;
        // Several controls may share one name; once it has a value, the others are passed over.
        const bool placed = std::any_of(out.fields.begin(), out.fields.end(),
                                        [&](const auto& f) { return f.first == name; });
        if (placed) continue;
        const std::string key = normalize_label(control.label);
        // An empty key would match any parameter whose label also normalises to nothing.
        if (key.empty()) continue;
        std::size_t index = 0;
        for (; index < params.size(); ++index) {
            if (!taken[index] && normalize_label(params[index].label) == key) break;
        }
        if (index == params.size()) continue;
        const auto& param = params[index];
        std::optional<std::string> value;
        if (control.kind == ControlKind::Select || control.kind == ControlKind::RadioBox) {
            // The parameter may match the option's text or its value, but the option's value is
            // what gets stored. Options with an empty value are never chosen.
            const std::string wanted = normalize_label(param.value);
            for (const auto& option : control.options) {
                if (option.value.empty()) continue;
                if (normalize_label(option.text) == wanted ||
                    normalize_label(option.value) == wanted) {
                    value = option.value;
                    break;
                }
            }
        } else if (control.kind == ControlKind::Decimal) {
            // Keeps digits and points and turns commas into points: "1 234,5 кг" becomes "1234.5".
            // Something like "1.2.3" fails parse_decimal and gives no value. The text itself is
            // stored, not a rounded double.
            std::string number;
            for (const char c : param.value) {
                if ((c >= '0' && c <= '9') || c == '.') number += c;
                if (c == ',') number += '.';
            }
            if (parse_decimal(number)) value = number;
        }
        // Control kinds other than those above never get a value. The parameter is marked as taken
        // only after this test, so a failed attempt leaves it free for a later control.
        if (!value) continue;
        taken[index] = true;
        out.fields.emplace_back(name, std::move(*value));
        out.matched.push_back(param.label);
    }
    // Runs after all controls have had their turn, since only then is it settled which parameters
    // found no place.
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (is_unplaced_param(params[i], taken[i])) out.unmatched.push_back(params[i].label);
    }
    return out;
}

}  // namespace zl::market

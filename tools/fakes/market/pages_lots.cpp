/*
 * Keeps a seller's sections and offers in memory and serves the pages that show and change them:
 * the profile, each section's public and own page, the offer editor, saving and raising. A save
 * changes the same offers the other pages render, so a test can follow an edit from the form to
 * the page. The page handlers share ownership of one mutex-guarded state with the store object and
 * can outlive it. Section pages are registered when a section is first put, the others at
 * construction. Saves and editor reads are counted from zero, and planned faults pick requests by
 * those numbers.
 */
#include "tools/fakes/market/pages_lots.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_catalog.hpp"

namespace zl::fakes {

namespace {

// Writes the shortest text that reads back as the same double, with a dot whatever the locale:
// 100.0 gives "100" and 99.5 gives "99.5".
std::string number(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? std::string(buffer.data(), end) : "0";
}

Response html(std::string body) {
    return Response::text(200, std::move(body), "text/html; charset=utf-8");
}

// The bare number goes into data-s and the text adds the unit, so a reader can take the price from
// either.
std::string price_cell(const FakeOffer& offer, bool with_icon) {
    std::string out = "<div class=\"tc-price\" data-s=\"" + number(offer.price) + "\">" +
                      number(offer.price) + " <span class=\"unit\">" + escape_html(offer.unit) +
                      "</span>";
    if (with_icon && offer.auto_delivery) out += "<i class=\"auto-dlv-icon\"></i>";
    return out + "</div>";
}

Response json(std::string body) {
    return Response::text(200, std::move(body), "application/json; charset=utf-8");
}

// Accepts a comma or a dot, and the whole text must be a number: "12,5" gives 12.5, while an empty
// text or "12 ₽" gives nothing. The parameter is a copy because the comma is replaced in place.
std::optional<double> read_price(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_id(const std::string& text) {
    // A leading "+" is read as the marketplace reads it.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    std::uint64_t value = 0;
    // from_chars itself takes no plus sign, hence the skip above. "+12" gives 12; an empty text,
    // "12a", "-1" or a number too large for 64 bits gives nothing.
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string text_input(std::string_view field, std::string_view locale, std::string_view label,
                       std::string_view value) {
    const std::string name = "fields[" + std::string(field) + "][" + std::string(locale) + "]";
    return "<div class=\"lot-field\" data-id=\"" + std::string(field) + "\" data-locale=\"" +
           std::string(locale) + "\"><div class=\"form-group\"><label class=\"control-label\">" +
           std::string(label) + "</label><input type=\"text\" name=\"" + name + "\" value=\"" +
           escape_html(value) + "\"></div></div>";
}

// The marketplace's editor of one offer (`id` 0: a new one in `node`).
std::string editor_form(std::string_view csrf, std::uint64_t id, std::uint64_t node,
                        const FakeOffer& offer, bool images, const FakeSection* section) {
    // The field names written here are the ones store_save and take_delivery read back, so both
    // sides must change together. Without a section the form has neither parameter lists nor
    // delivery fields.
    std::string out =
        "<form class=\"form-offer-editor\" action=\"/lots/offerSave\" "
        "method=\"post\"";
    // The attribute is in single quotes because its JSON contains double quotes.
    if (offer.amount) {
        out += " data-offer='{\"amount\":" + std::to_string(*offer.amount) + "}'";
    }
    out += ">";
    // A new offer carries offer_id "0", which store_save takes as a request to create one.
    // "deleted" starts empty, and only "1" makes the save remove the offer.
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"csrf_token", std::string(csrf)},
                                                          {"form_created_at", "1700000000"},
                                                          {"offer_id", std::to_string(id)},
                                                          {"node_id", std::to_string(node)},
                                                          {"location", "trade"},
                                                          {"deleted", ""}}) {
        out += "<input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\">";
    }
    out += "<div class=\"lot-fields\" data-fields='[]'>";
    // No option is marked as selected, so each list opens on its empty first choice.
    for (const auto& param : section ? section->params : std::vector<FakeParam>{}) {
        out += "<div class=\"lot-field\" data-id=\"" + escape_html(param.field) +
               "\"><div class=\"form-group\"><label class=\"control-label\">" +
               escape_html(param.label) + "</label><select name=\"fields[" +
               escape_html(param.field) + "]\"><option value=\"\">Выберите</option>";
        for (const auto& [value, label] : param.options) {
            out +=
                "<option value=\"" + escape_html(value) + "\">" + escape_html(label) + "</option>";
        }
        out += "</select></div></div>";
    }
    out += text_input("summary", "ru", "Краткое описание", offer.title);
    // The English summary starts blank even for an existing offer, since only one title is stored
    // and it fills the Russian field.
    out += text_input("summary", "en", "Short description", "");
    if (images) {
        out +=
            "<div class=\"lot-field\" data-id=\"images\"><input type=\"hidden\" "
            "name=\"fields[images]\" value=\"\"></div>";
    }
    out += "</div>";
    // A new offer shows an empty price instead of "0", and store_save refuses it until a price is
    // filled in.
    out +=
        "<div class=\"form-group\"><label class=\"control-label\">Цена</label><input "
        "type=\"text\" name=\"price\" inputmode=\"decimal\" value=\"" +
        (id == 0 ? std::string() : number(offer.price)) +
        "\"><span class=\"form-control-feedback\">" + escape_html(offer.unit) + "</span></div>";
    out +=
        "<div class=\"form-group\"><label class=\"control-label\">Наличие</label><input "
        "type=\"text\" name=\"amount\" value=\"" +
        (offer.amount ? std::to_string(*offer.amount) : std::string()) + "\"></div>";
    // The text area is what tells take_delivery that the form had this block, because forms leave
    // out unchecked boxes.
    if (section && section->auto_delivery) {
        out += std::string(
                   "<div class=\"checkbox\"><label><input type=\"checkbox\" "
                   "name=\"auto_delivery\"") +
               (offer.auto_delivery ? " checked" : "") +
               "> Автовыдача</label></div><div class=\"form-group\"><label "
               "class=\"control-label\">Товары</label><textarea name=\"secrets\">" +
               escape_html(offer.secrets) + "</textarea></div>";
        if (section->deactivate_after_sale) {
            out += std::string(
                       "<div class=\"checkbox\"><label><input type=\"checkbox\" "
                       "name=\"deactivate_after_sale\"") +
                   (offer.deactivate_after_sale ? " checked" : "") +
                   "> Деактивировать после продажи</label></div>";
        }
    }
    // An unchecked box is not sent, so store_save reads a missing "active" as off.
    out += std::string(
               "<div class=\"checkbox\"><label><input type=\"checkbox\" "
               "name=\"active\"") +
           (offer.active ? " checked" : "") + "> Активное</label></div></form>";
    return out;
}

// The price is written as given; the caller applies the section's markup first.
std::string showcase_row(std::uint64_t id, std::uint64_t seller, std::string_view title,
                         double price, std::string_view unit) {
    const std::string offer = std::to_string(id);
    return "<a class=\"tc-item\" href=\"/lots/offer?id=" + offer + "\" data-offer=\"" + offer +
           "\"><div class=\"tc-desc\"><div class=\"tc-desc-text\">" + escape_html(title) +
           "</div></div><div class=\"tc-user\"><div class=\"media-user-name\"><span "
           "class=\"pseudo-a\" data-href=\"/users/" +
           std::to_string(seller) + "/\">Продавец " + std::to_string(seller) +
           "</span></div></div><div class=\"tc-price\" data-s=\"" + number(price) + "\"><div>" +
           number(price) + " <span class=\"unit\">" + escape_html(unit) + "</span></div></div></a>";
}

}  // namespace

// The state behind all pages. Each node in `order` must also be in `sections`, since profile()
// looks it up with at(), which throws on a missing key. Putting, removing, clearing and creating
// by a save change both under one lock to keep this true.
struct FakeLotStore::State {
    mutable std::mutex mutex;
    std::map<std::uint64_t, FakeSection> sections;  // by node
    std::vector<std::uint64_t> order;               // profile order of the sections
    std::chrono::milliseconds trade_delay{0};
    std::map<std::uint64_t, std::chrono::milliseconds> trade_delays;  // by node, before trade_delay
    std::function<void(std::uint64_t)> trade_hook;
    std::deque<Response> raise_answers;
    std::vector<std::string> raise_forms;
    // Nodes stay here after their section is removed, so putting one again does not register its
    // pages twice.
    std::vector<std::uint64_t> pages;  // nodes whose own page is registered
    std::set<std::uint64_t> denied;    // sections whose new-offer editor is refused
    std::vector<std::string> saves;
    // Ids for offers created by saves. Offers a test puts itself should stay below this value, or
    // two offers could share an id.
    std::uint64_t next_id = 900001;
    struct Refusal {
        std::string field;
        std::string message;
    };
    std::map<std::string, Refusal> refused;  // by title
    std::set<std::size_t> unconfirmed;
    std::map<std::uint64_t, bool> pinned;  // offer -> active
    std::set<std::size_t> limited_saves;
    std::set<std::size_t> lost_answers;
    std::set<std::size_t> limited_editors;
    std::size_t save_count = 0;
    std::size_t editor_count = 0;
    std::function<void(std::size_t)> save_hook;

    // Under the lock.
    FakeOffer* find(std::uint64_t id, std::uint64_t* node = nullptr) {
        for (auto& [at, section] : sections) {
            for (auto& offer : section.offers) {
                if (offer.id != id) continue;
                if (node) *node = at;
                return &offer;
            }
        }
        return nullptr;
    }

    bool editor_limited() {
        std::lock_guard lock(mutex);
        // The counter moves on each editor request, limited or not: a set holding 1 refuses just
        // the second request.
        return limited_editors.contains(editor_count++);
    }

    // Takes no lock itself; editor() calls it with the lock already held.
    const FakeSection* section(std::uint64_t node) const {
        const auto found = sections.find(node);
        return found == sections.end() ? nullptr : &found->second;
    }

    // The auto-delivery fields of a saved form, when it has them.
    static void take_delivery(const FormPairs& form, FakeOffer& offer) {
        // A text area is sent even when empty, so its presence shows that the delivery block was
        // in the form. Only then does a missing checkbox mean off; a form without the block leaves
        // the offer's delivery settings alone.
        if (const auto secrets = form_field(form, "secrets")) {
            offer.secrets = *secrets;
            offer.auto_delivery = form_field(form, "auto_delivery") == "on";
        }
        if (form_field(form, "deactivate_after_sale")) {
            offer.deactivate_after_sale = form_field(form, "deactivate_after_sale") == "on";
        }
    }

    // An unknown section and one without a limit both give nothing, and the editor then leaves out
    // the images field.
    std::optional<std::uint64_t> upload_limit(std::uint64_t node) const {
        const auto found = sections.find(node);
        return found == sections.end() ? std::nullopt : found->second.upload_limit;
    }

    // The editor page's content, and the upload limit its page announces.
    std::string editor(const Request& request, const std::string& csrf,
                       std::optional<std::uint64_t>& limit) {
        const auto query = decode_form(request.query);
        std::lock_guard lock(mutex);
        // An offer id takes precedence over a node. The limit is set only on the way to a real
        // form, so the "not found" and "denied" pages announce none.
        if (const auto offer = form_field(query, "offer")) {
            std::uint64_t node = 0;
            const auto id = read_id(*offer);
            const FakeOffer* found = id ? find(*id, &node) : nullptr;
            if (!found) return "<p class=\"lead\">Лот не найден.</p>";
            limit = upload_limit(node);
            return editor_form(csrf, found->id, node, *found, limit.has_value(), section(node));
        }
        // A missing or unreadable node becomes 0. The editor still opens for it unless 0 is
        // denied, but saving that form as a new offer is refused.
        const auto node = read_id(form_field(query, "node").value_or("0")).value_or(0);
        if (denied.contains(node)) return "<p class=\"lead\">Доступ запрещён</p>";
        limit = upload_limit(node);
        return editor_form(csrf, 0, node, FakeOffer{}, limit.has_value(), section(node));
    }

    Response save(const Request& request, const std::string& csrf) {
        std::size_t number = 0;
        // The save runs in full before its answer is thrown away, so the offer may have changed
        // although the client sees no reply. store_save has released the mutex by the time it is
        // locked again below.
        Response answer = store_save(request, csrf, number);
        std::lock_guard lock(mutex);
        if (!lost_answers.contains(number)) return answer;
        Response lost;
        lost.drop = true;
        return lost;
    }

    // Each request is logged and numbered first. The planned faults come next, in the order rate
    // limit, unconfirmed, refused title; then the token is checked, and only after that are offers
    // touched. A save stopped at any of those steps leaves the offers unchanged.
    Response store_save(const Request& request, const std::string& csrf, std::size_t& number) {
        const auto form = decode_form(request.body);
        std::lock_guard lock(mutex);
        saves.push_back(request.body);
        // The hook gets this save's number, 0 for the first. It runs with the mutex held, so it
        // must not call the store's methods, which would wait for the same lock.
        if (save_hook) save_hook(save_count);
        number = save_count++;
        if (limited_saves.contains(number)) {
            return Response::text(429, "Too Many Requests", "text/plain");
        }
        if (unconfirmed.contains(number)) return json(R"({"done":false})");
        // Matches the exact Russian summary, and comes before the token and deletion checks. The
        // answer lists one pair of field and message, such as [["price","too low"]].
        if (const auto found = refused.find(form_field(form, "fields[summary][ru]").value_or(""));
            found != refused.end()) {
            nlohmann::json errors = nlohmann::json::array();
            errors.push_back({found->second.field, found->second.message});
            return json(nlohmann::json{{"done", false}, {"errors", errors}}.dump());
        }
        if (form_field(form, "csrf_token") != csrf) {
            return json(R"({"error":"Неверный токен","done":false})");
        }
        const std::string offer_text = form_field(form, "offer_id").value_or("");
        // A missing or empty id means a new offer, just as "0" does; only unreadable text is
        // reported as not found.
        const auto id = offer_text.empty() ? std::optional<std::uint64_t>(0) : read_id(offer_text);
        if (!id) return json(R"({"done":false,"error":"Лот не найден"})");
        // Deletion needs no price, so it is handled before the price is read. It answers done even
        // if no offer had this id.
        if (form_field(form, "deleted") == "1") {
            for (auto& [node, section] : sections) {
                std::erase_if(section.offers, [&](const FakeOffer& o) { return o.id == *id; });
            }
            return json(R"({"done":true,"errors":[]})");
        }
        // Editing and creating both need a readable price, and a failure here leaves the offer as
        // it was.
        const auto price = read_price(form_field(form, "price").value_or(""));
        if (!price) return json(R"({"done":false,"errors":[["price","Укажите цену"]]})");
        const std::string title = form_field(form, "fields[summary][ru]").value_or("");
        const bool active = form_field(form, "active") == "on";
        if (*id != 0) {
            FakeOffer* offer = find(*id);
            if (!offer) return json(R"({"done":false,"error":"Лот не найден"})");
            // The offer stays in the section where it was found, since node_id is read only for
            // new offers.
            offer->price = *price;
            offer->title = title;
            // A pinned offer ignores the form's checkbox while the answer still reports success,
            // so a test can see a save that did not take effect.
            offer->active = pinned.contains(*id) ? pinned.at(*id) : active;
            take_delivery(form, *offer);
            return json(R"({"done":true,"errors":[]})");
        }
        const auto node = read_id(form_field(form, "node_id").value_or("")).value_or(0);
        if (node == 0) return json(R"({"done":false,"error":"Раздел не найден"})");
        // Creates the section if it is new, which node 0 then reveals. It must also join `order`
        // to appear on the profile. Its public and own pages are not registered here; only
        // put_section does that.
        auto& section = sections[node];
        if (section.node == 0) {
            section.node = node;
            section.name = "Раздел " + std::to_string(node);
            order.push_back(node);
        }
        FakeOffer created;
        created.id = next_id++;
        created.title = title;
        created.price = *price;
        created.active = active;
        take_delivery(form, created);
        section.offers.push_back(std::move(created));
        return json(R"({"done":true,"errors":[]})");
    }

    // Rivals come first at the price given, then the seller's active offers with the section's
    // markup: 100 with a markup of 1.5 shows 150. The other pages show the bare 100. An unknown
    // node gives an empty table, which is what a removed section's page shows.
    std::string showcase(std::uint64_t node, std::uint64_t self) const {
        std::lock_guard lock(mutex);
        const auto found = sections.find(node);
        std::string out = "<div class=\"content-lots\"><div class=\"showcase\" data-section=\"" +
                          std::to_string(node) + "\"";
        if (found != sections.end() && found->second.game_id != 0) {
            out += " data-game=\"" + std::to_string(found->second.game_id) + "\"";
        }
        out += "><div class=\"tc showcase-table\">";
        if (found != sections.end()) {
            for (const auto& rival : found->second.rivals) {
                out += showcase_row(rival.id, rival.seller, "Чужой лот", rival.price, "₽");
            }
            for (const auto& offer : found->second.offers) {
                if (offer.active) {
                    out += showcase_row(offer.id, self, offer.title,
                                        offer.price * found->second.markup, offer.unit);
                }
            }
        }
        return out + "</div></div></div>";
    }

    std::string profile() const {
        std::lock_guard lock(mutex);
        // The rating stays whatever lots a test puts on the page.
        std::string out = "<div class=\"profile-header\"><h1>Профиль</h1>" +
                          fake_profile_rating_html() + "</div>";
        for (const auto node : order) {
            const FakeSection& section = sections.at(node);
            // A section without offers leaves no heading on the profile, though it keeps its place
            // in the order for when offers return.
            if (section.offers.empty() || !section.in_profile) continue;
            out +=
                "<div class=\"offer\"><div class=\"offer-list-title-container\"><div "
                "class=\"offer-list-title\"><h3><a href=\"/lots/" +
                std::to_string(node) + "/\">" + escape_html(section.name) +
                "</a></h3></div></div><div class=\"tc showcase-table\">";
            for (const auto& offer : section.offers) {
                const std::string id = std::to_string(offer.id);
                out += "<a class=\"tc-item\" href=\"/lots/offer?id=" + id + "\" data-offer=\"" +
                       id + "\"><div class=\"tc-desc\"><div class=\"tc-desc-text\">" +
                       escape_html(offer.title) + "</div></div>" + price_cell(offer, false) +
                       "</a>";
            }
            out += "</div></div>";
        }
        return out;
    }

    // The seller's own view of a section. Unlike the public page it lists inactive offers too,
    // marked with the "warning" class, and shows prices without markup.
    std::string own_page(std::uint64_t node) const {
        std::lock_guard lock(mutex);
        const std::string id = std::to_string(node);
        const auto found = sections.find(node);
        const std::string name = found == sections.end() ? "Раздел" : found->second.name;
        const std::uint64_t game = found == sections.end() ? 0 : found->second.game_id;
        std::string out = "<div class=\"back-link\"><a href=\"/lots/" + id +
                          "/\"><span class=\"inside\">" + escape_html(name) + "</span></a></div>";
        out += "<div class=\"content-lots\">";
        // The raise button needs a game id to send, so a section without one, or a removed
        // section, has no button.
        if (game != 0) {
            out += "<button class=\"btn btn-default js-lot-raise\" data-game=\"" +
                   std::to_string(game) + "\" data-node=\"" + id +
                   "\">Поднять предложения</button>";
        }
        out += "<div class=\"tc showcase-table\">";
        if (found != sections.end()) {
            for (const auto& offer : found->second.offers) {
                const std::string offer_id = std::to_string(offer.id);
                // The ampersand between the two query fields is escaped because the link stands
                // inside an attribute.
                out += std::string("<a class=\"tc-item") + (offer.active ? "" : " warning") +
                       "\" href=\"/lots/offerEdit?node=" + id + "&amp;offer=" + offer_id +
                       "\" data-offer=\"" + offer_id + "\">";
                if (!offer.server.empty()) {
                    out += "<div class=\"tc-server\">" + escape_html(offer.server) + "</div>";
                }
                out += "<div class=\"tc-desc\"><div class=\"tc-desc-text\">" +
                       escape_html(offer.title) + "</div></div>";
                if (offer.amount) {
                    out +=
                        "<div class=\"tc-amount\">" + std::to_string(*offer.amount) + " шт.</div>";
                }
                out += price_cell(offer, true) + "</a>";
            }
        }
        out += "</div></div>";
        return out;
    }
};

FakeLotStore::FakeLotStore(FakeMarket& market)
    : state_(std::make_shared<State>()), market_(market) {
    // The path is fixed from the account's id at this moment, so a later change of the id does not
    // move the profile page.
    const std::string profile = "/users/" + std::to_string(market.account().user_id) + "/";
    market.page("GET", profile, [state = state_, m = &market](const Request&) {
        return html(m->page_html("Профиль", state->profile()));
    });
    market.page("GET", "/lots/offerEdit", [state = state_, m = &market](const Request& request) {
        // Checked before the page is built, and this call also counts the request, so it must run
        // exactly once per editor read.
        if (state->editor_limited()) return Response::text(429, "Too Many Requests", "text/plain");
        std::optional<std::uint64_t> limit;
        const std::string content = state->editor(request, m->account().csrf_token, limit);
        std::string page = m->page_html("Редактирование", content);
        if (limit) {
            // The site hands its upload options to the page's scripts on the body.
            const std::string data =
                R"({"uploadOptions":{"fileSizeMax":)" + std::to_string(*limit) + "}}";
            // Replaces the six characters of the bare tag, so page_html must write exactly
            // "<body>"; otherwise the search fails and replace throws. The JSON is escaped because
            // its quotes would end the attribute.
            page.replace(page.find("<body>"), 6,
                         "<body data-app-data=\"" + escape_html(data) + "\">");
        }
        return html(std::move(page));
    });
    market.page("POST", "/lots/offerSave", [state = state_, m = &market](const Request& request) {
        return state->save(request, m->account().csrf_token);
    });
    market.page("POST", "/lots/raise", [state = state_](const Request& request) {
        std::lock_guard lock(state->mutex);
        state->raise_forms.push_back(request.body);
        // Queued answers are used once each, oldest first; after them raising succeeds again. The
        // form is logged in both cases.
        if (state->raise_answers.empty()) {
            return Response::text(200, R"({"msg":"Предложения подняты"})",
                                  "application/json; charset=utf-8");
        }
        Response answer = std::move(state->raise_answers.front());
        state->raise_answers.pop_front();
        return answer;
    });
}

FakeLotStore::~FakeLotStore() = default;

void FakeLotStore::put_section(FakeSection section) {
    // Read before the section is moved into the map below.
    const std::uint64_t node = section.node;
    bool new_page = false;
    {
        std::lock_guard lock(state_->mutex);
        // A section put again keeps its old place on the profile; only its content is replaced.
        if (!state_->sections.contains(node)) state_->order.push_back(node);
        state_->sections[node] = std::move(section);
        if (std::find(state_->pages.begin(), state_->pages.end(), node) == state_->pages.end()) {
            state_->pages.push_back(node);
            new_page = true;
        }
    }
    // Pages are registered once per node and outside the lock. The handlers look the section up on
    // each request, so replacing or removing it later needs no new registration.
    if (!new_page) return;
    market_.page(
        "GET", "/lots/" + std::to_string(node) + "/",
        [state = state_, m = &market_, node](const Request&) {
            return html(m->page_html("Раздел", state->showcase(node, m->account().user_id)));
        });
    market_.page("GET", "/lots/" + std::to_string(node) + "/trade",
                 [state = state_, m = &market_, node](const Request&) {
                     // The hook and the delay are copied under the lock but used after it is
                     // released. own_page locks the mutex itself, and the hook is free to change
                     // the store.
                     std::function<void(std::uint64_t)> hook;
                     std::chrono::milliseconds delay{0};
                     {
                         std::lock_guard lock(state->mutex);
                         hook = state->trade_hook;
                         const auto own = state->trade_delays.find(node);
                         // A delay set for this node wins over the general one, even when it is
                         // zero.
                         delay =
                             own != state->trade_delays.end() ? own->second : state->trade_delay;
                     }
                     // Runs before the page is built, so a change the hook makes already shows in
                     // this answer.
                     if (hook) hook(node);
                     Response answer = html(m->page_html("Мои предложения", state->own_page(node)));
                     // The delay travels with the answer instead of being slept here, after the
                     // content is already fixed: changes made during the wait do not show.
                     answer.delay = delay;
                     return answer;
                 });
}

// The section's pages stay registered and show an empty table from now on. An unknown node is
// ignored.
void FakeLotStore::remove_section(std::uint64_t node) {
    std::lock_guard lock(state_->mutex);
    state_->sections.erase(node);
    state_->order.erase(std::remove(state_->order.begin(), state_->order.end(), node),
                        state_->order.end());
}

// Drops sections and offers only. Logs, counters, planned faults and the next id go on, so save
// numbers do not restart.
void FakeLotStore::clear() {
    std::lock_guard lock(state_->mutex);
    state_->sections.clear();
    state_->order.clear();
}

// Changes the stored price directly, without a logged or counted save. An unknown id does nothing.
void FakeLotStore::set_price(std::uint64_t offer, double price) {
    std::lock_guard lock(state_->mutex);
    for (auto& [node, section] : state_->sections) {
        for (auto& item : section.offers) {
            if (item.id == offer) item.price = price;
        }
    }
}

std::optional<FakeOffer> FakeLotStore::find_offer(std::uint64_t offer) const {
    std::lock_guard lock(state_->mutex);
    // Copied before returning, because the pointer is valid only under the lock.
    const FakeOffer* found = state_->find(offer);
    return found ? std::optional<FakeOffer>(*found) : std::nullopt;
}

std::optional<std::uint64_t> FakeLotStore::section_of(std::uint64_t offer) const {
    std::lock_guard lock(state_->mutex);
    std::uint64_t node = 0;
    if (!state_->find(offer, &node)) return std::nullopt;
    return node;
}

// Affects only the editor opened for a new offer in this node. Existing offers can still be
// edited, and a posted save is not checked against it.
void FakeLotStore::deny_new_offers(std::uint64_t node) {
    std::lock_guard lock(state_->mutex);
    state_->denied.insert(node);
}

// The raw request bodies, one for each save, including those that were refused or whose answer was
// lost. The index matches the number the planned faults use.
std::vector<std::string> FakeLotStore::saved_forms() const {
    std::lock_guard lock(state_->mutex);
    return state_->saves;
}

void FakeLotStore::set_trade_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->trade_delay = delay;
}

// Replaces the whole map, so nodes left out fall back to the general delay.
void FakeLotStore::set_trade_delays(std::map<std::uint64_t, std::chrono::milliseconds> delays) {
    std::lock_guard lock(state_->mutex);
    state_->trade_delays = std::move(delays);
}

void FakeLotStore::on_trade_read(std::function<void(std::uint64_t node)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->trade_hook = std::move(hook);
}

void FakeLotStore::answer_raise(Response answer) {
    std::lock_guard lock(state_->mutex);
    state_->raise_answers.push_back(std::move(answer));
}

std::vector<std::string> FakeLotStore::raise_forms() const {
    std::lock_guard lock(state_->mutex);
    return state_->raise_forms;
}

FakeSection numbered_section(std::uint64_t node, std::string name, std::uint64_t first_id,
                             std::size_t count) {
    FakeSection section{node, std::move(name), 101, {}};
    section.offers.reserve(count);
    // With first id 500 and count 3 the offers are 500, 501 and 502, priced 100, 101 and 102 with
    // amounts 1, 2 and 3. Automatic delivery is on for 500 and 502, so both cases occur from two
    // offers up.
    for (std::size_t i = 0; i < count; ++i) {
        FakeOffer offer;
        offer.id = first_id + i;
        offer.title = "Лот " + std::to_string(offer.id);
        offer.price = 100.0 + static_cast<double>(i);
        offer.amount = i + 1;
        offer.auto_delivery = i % 2 == 0;
        section.offers.push_back(std::move(offer));
    }
    return section;
}

}  // namespace zl::fakes

namespace zl::fakes {

// A second call for the same title replaces its field and message. The refusal has no count and
// holds for each later save with that title.
void FakeLotStore::refuse_title(std::string title, std::string field, std::string message) {
    std::lock_guard lock(state_->mutex);
    state_->refused[std::move(title)] = {std::move(field), std::move(message)};
}

// Replaces the earlier set. Numbers count from the store's first save, so a set given later must
// allow for saves already made. A save picked here stores nothing.
void FakeLotStore::leave_unconfirmed(std::set<std::size_t> numbers) {
    std::lock_guard lock(state_->mutex);
    state_->unconfirmed = std::move(numbers);
}

// Takes effect at the offer's next save and leaves its present state alone until then. The pin
// stays for the store's lifetime and can only be overwritten.
void FakeLotStore::keep_active(std::uint64_t offer, bool active) {
    std::lock_guard lock(state_->mutex);
    state_->pinned[offer] = active;
}

// These saves get 429 and change nothing, but they still use up a number: with 0 in the set, the
// client's retry is save 1.
void FakeLotStore::rate_limit_saves(std::set<std::size_t> numbers) {
    std::lock_guard lock(state_->mutex);
    state_->limited_saves = std::move(numbers);
}

// Counted apart from saves: {0, 2} refuses the first and third editor reads, whether they open a
// new or an existing offer.
void FakeLotStore::rate_limit_editors(std::set<std::size_t> numbers) {
    std::lock_guard lock(state_->mutex);
    state_->limited_editors = std::move(numbers);
}

// Unlike a rate-limited save, one picked here is processed normally first, so a client that simply
// retries a creation can end up with two offers.
void FakeLotStore::lose_answers(std::set<std::size_t> numbers) {
    std::lock_guard lock(state_->mutex);
    state_->lost_answers = std::move(numbers);
}

// Replaces the earlier hook; an empty function turns it off.
void FakeLotStore::on_save(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->save_hook = std::move(hook);
}

}  // namespace zl::fakes

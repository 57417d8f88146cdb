/*
 * Turns a bought order into a new lot and remembers which lot came of it. purchases_list joins the
 * orders page with the stored marks, resale_source reads one order and fills the blank lot form of
 * the same section from it, and resale_mark stores the order's lot in the marks file. Reads and
 * writes of that file share one mutex. The session, order page and lot form are essential, so
 * their failures end the command, while the catalogue section, paid amount and seller's chat are
 * extras whose absence leaves parts of the answer empty.
 */
#include "desktop/lots/resale.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/commands.hpp"
#include "desktop/lots/lots_borrow.hpp"
#include "desktop/lots/lots_editor.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/chats.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {

namespace {

constexpr std::string_view resale_record = "resale";
constexpr auto purchases_max_age = std::chrono::seconds(15);
constexpr auto order_page_max_age = std::chrono::seconds(10);
constexpr std::size_t kept_messages = 12;
constexpr std::string_view desc_field = "fields[desc][ru]";
constexpr std::string_view resale_no_section_text =
    "Не нашёл в заказе раздел Zuvelo. Проверьте, что это ваша покупка, а не продажа";
constexpr std::string_view currency_order_text =
    "Это заказ валюты, перепродать можно только обычный лот";
// Tried in this order by resale_source: the first one the form has is the only one filled.
constexpr std::array<std::string_view, 2> title_fields = {"fields[summary][ru]",
                                                          "fields[name][ru]"};
// An order number is a handful of characters and its link a few dozen; a lot's title a
// few hundred at most. Anything longer is refused before the file is touched, so the file
// never grows past what the interface can show.
constexpr std::size_t order_max_chars = 200;
constexpr std::size_t title_max_chars = 300;
constexpr std::string_view order_too_long_text =
    "Ссылка на заказ слишком длинная: не больше 200 символов";
constexpr std::string_view title_too_long_text =
    "Название лота слишком длинное: не больше 300 символов";

bool longer_than(std::string_view text, std::size_t max_chars) {
    // A UTF-8 character takes at most four bytes: no need to count a huge text.
    if (text.size() > max_chars * 4) return true;
    // A text with no more bytes than max_chars cannot have more characters, so only sizes between
    // the two bounds are counted. With a limit of 200, 300 bytes of two-byte Cyrillic are 150
    // characters and pass, while 801 bytes were refused above without counting.
    return text.size() > max_chars && core::scalar_count(text) > max_chars;
}

// Marks are read, changed and written whole; two marks stored at once would otherwise
// lose one of them.
std::mutex& marks_file_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The marks of the file; an unreadable file is set aside with the seller's notice.
market::ResaleMarks read_marks_file(AppContext& app, const std::filesystem::path& path) {
    // The caller must hold marks_file_mutex(): this may move a bad file aside as well as read it,
    // and resale_mark writes back what it returns.
    auto loaded = core::load_stored_file<market::ResaleMarks>(
        path, [](std::string_view text) -> core::Result<market::ResaleMarks> {
            auto parsed = market::parse_resale_marks(text);
            if (!parsed) return core::make_internal_error_from_str("не разобрать содержимое");
            return std::move(*parsed);
        });
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    // With nothing loaded the marks start empty, so the next resale_mark writes a fresh file
    // holding just its own entry.
    return loaded.value ? std::move(*loaded.value) : market::ResaleMarks{};
}

std::string order_link_refusal_text() {
    return "Вставьте ссылку на заказ Zuvelo, например " + market::market_base_address().host +
           "/orders/ABCD1234/";
}

PurchaseRow purchase_row(const market::OrderRow& row, const market::ResaleMarks& marks) {
    PurchaseRow out{row};
    // Marks are kept under upper-case numbers; the row keeps its own text.
    if (const auto mark = marks.find(core::to_upper(row.id)); mark != marks.end()) {
        out.resold = mark->second;
    }
    return out;
}

// The seller's last non-blank messages in the chat of the two users; empty on any failure.
Task<std::vector<std::string>> seller_messages(AppContext& app, market::MarketClient client,
                                               std::uint64_t own_id, std::uint64_t seller_id) {
    co_await pace_marketplace_request(app);
    // The chat's name puts the smaller id first, whoever is asking: users 778 and 101 give
    // "users-101-778" from either side.
    const auto low = std::min(own_id, seller_id);
    const auto high = std::max(own_id, seller_id);
    auto answer = co_await market::get_chat_history(
        std::move(client), "users-" + std::to_string(low) + "-" + std::to_string(high));
    if (!answer.ok()) co_return std::vector<std::string>{};
    auto chat = market::parse_chat(answer.value());
    if (!chat.ok()) co_return std::vector<std::string>{};
    std::vector<std::string> texts;
    for (auto& message : chat.value()) {
        // Blank messages are dropped before the limit is applied, so they do not use up places
        // among the kept ones.
        if (message.author != seller_id || core::trim(message.text).empty()) continue;
        texts.push_back(std::move(message.text));
    }
    // Cuts from the front, so the end of the chat survives: of 15 texts the first 3 go. The check
    // also keeps the subtraction below from reaching before begin().
    if (texts.size() > kept_messages) {
        texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(kept_messages));
    }
    co_return texts;
}

}  // namespace

market::ResaleMarks load_resale_marks(AppContext& app) {
    const auto path = core::record_path(app.folders(), resale_record);
    if (path.empty()) return {};
    // Blocks on the mutex and then on the disk, which is why purchases_list calls this through the
    // blocking pool. The mutex is not recursive, so a caller must not already hold it.
    std::lock_guard lock(marks_file_mutex());
    return read_marks_file(app, path);
}

Task<core::Result<void>> resale_mark(AppContext& app, std::string order, std::uint64_t lot_id,
                                     std::string title) {
    if (longer_than(order, order_max_chars)) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, order_too_long_text);
    }
    if (longer_than(title, title_max_chars)) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, title_too_long_text);
    }
    const auto id = market::parse_order_id(order);
    if (!id) co_return core::make_app_error_from_str(core::ErrorKind::Invalid, "Нет номера заказа");
    const auto path = core::record_path(app.folders(), resale_record);
    if (path.empty()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Storage, "Нет папки данных");
    }
    const std::int64_t at = market::unix_now(app.clock());
    // The read and the flushed write go to the blocking pool: the bridge and the other
    // commands never wait behind the disk.
    auto store = [&app, path, order_id = *id, lot_id, title = std::move(title),
                  at]() mutable -> core::Result<void> {
        std::lock_guard lock(marks_file_mutex());
        market::ResaleMarks marks = read_marks_file(app, path);
        // Marking the same order again replaces its earlier lot, title and time; the marks of
        // other orders are written back as they were read.
        marks[order_id] = market::ResaleMark{lot_id, std::move(title), at};
        return core::replace_file_atomically(path, market::write_resale_marks(marks));
    };
    core::Result<void> written;
    // Without a runtime there is no pool to hand the work to, so it runs right here and blocks the
    // caller.
    if (core::Runtime* runtime = app.runtime()) {
        written = co_await core::run_blocking(*runtime, std::move(store));
    } else {
        written = store();
    }
    if (!written.ok()) co_return core::wrap_credential_error(written.error().message);
    co_return core::Result<void>{};
}

Task<core::Result<std::vector<PurchaseRow>>> purchases_list(AppContext& app) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    co_await pace_marketplace_request(app);
    auto page =
        co_await market::get_page_cached(std::move(session).value(), "orders/", purchases_max_age);
    if (!page.ok()) co_return market::convert_client_error(std::move(page).error());
    const auto orders = market::parse_orders_page(*page.value(), market::unix_now(app.clock()));
    market::ResaleMarks marks;
    if (core::Runtime* runtime = app.runtime()) {
        auto load = [&app] { return load_resale_marks(app); };
        marks = co_await core::run_blocking(*runtime, std::move(load));
    } else {
        marks = load_resale_marks(app);
    }
    std::vector<PurchaseRow> rows;
    // Rows keep the order of the page, one for each order; a mark whose order is not on this page
    // is simply not shown.
    rows.reserve(orders.rows.size());
    for (const auto& row : orders.rows) rows.push_back(purchase_row(row, marks));
    co_return rows;
}

Task<core::Result<ResaleSource>> resale_source(AppContext& app, std::string order) {
    const auto id = market::parse_order_id(order);
    // A text with no order number in it is refused before the session is asked for or any request
    // is made.
    if (!id) co_return core::make_app_error(core::ErrorKind::Invalid, order_link_refusal_text());
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    // Kept as a copy because several requests below use it, and seller_messages takes a client of
    // its own.
    const market::MarketClient client = session.value().client;
    const std::uint64_t own_id = session.value().user_id;

    co_await pace_marketplace_request(app);
    auto text = co_await market::get_page_cached(client, "orders/" + *id + "/", order_page_max_age);
    if (!text.ok()) co_return market::convert_client_error(std::move(text).error());
    const auto page = market::parse_order_page(*text.value());
    if (!page.section_id) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, resale_no_section_text);
    }
    if (page.chips) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, currency_order_text);
    }
    const std::uint64_t node = *page.section_id;
    // The section may be missing from the catalogue. The work then goes on with the name from the
    // order page, and the answer's gameId and game keep their defaults.
    const auto section = co_await find_catalog_section(app, client, node);

    co_await pace_marketplace_request(app);
    auto editor = co_await market::load_new_offer_editor(client, node);
    if (!editor.ok()) {
        co_return section_access_error(
            std::move(editor).error(),
            section_label(section ? &*section : nullptr, page.section_name));
    }
    // Refers into editor, which must stay alive and unmoved while the form is being filled.
    const auto& controls = editor.value().controls;
    std::vector<market::OfferParam> params;
    for (const auto& param : page.params) params.push_back({param.name, param.value});
    auto form = market::build_borrowed_fields(controls, params);

    // Both controls are needed: a form with the switch but no field for the goods counts as having
    // no automatic delivery.
    const bool auto_delivery = market::form_has_control(controls, "auto_delivery") &&
                               market::form_has_control(controls, "secrets");
    for (const std::string_view name : title_fields) {
        if (!market::form_has_control(controls, name)) continue;
        if (!page.short_description.empty()) {
            form.fields.emplace_back(std::string(name), page.short_description);
        }
        // Stops at the first title control even when the order has no short description, so a form
        // with both fields never gets its title in the second.
        break;
    }
    if (market::form_has_control(controls, desc_field) && !page.description.empty()) {
        form.fields.push_back({std::string(desc_field), page.description});
    }

    co_await pace_marketplace_request(app);
    // Stays empty when the status request fails or its answer lacks this order; neither stops the
    // command.
    std::optional<double> paid;
    std::vector<std::string> asked(1, *id);
    if (auto statuses = co_await market::fetch_order_statuses(client, std::move(asked));
        statuses.ok()) {
        if (const auto found = statuses.value().find(*id); found != statuses.value().end()) {
            paid = found->second.amount;
        }
    }

    // Points into page.users, so page has to outlive the last use of seller below. The first user
    // other than the account itself is taken, and it stays null if there is none.
    const market::OrderUser* seller = nullptr;
    for (const auto& user : page.users) {
        if (user.id != own_id) {
            seller = &user;
            break;
        }
    }
    std::vector<std::string> messages;
    // The chat is read only when the order page shows no goods, which spares a request when they
    // are already there.
    if (page.goods.empty() && seller) {
        messages = co_await seller_messages(app, client, own_id, seller->id);
    }

    ResaleSource out;
    out.order = *id;
    out.offerId = page.lot_id;
    out.nodeId = node;
    if (section) {
        out.gameId = section->gameId;
        out.game = section->game;
    }
    out.section = section ? section->name : page.section_name;
    out.title = page.short_description;
    out.description = page.description;
    // The form is not used after this point, so its lists are moved out; page is const, and its
    // texts are copied.
    out.values = std::move(form.fields);
    out.matched = std::move(form.matched);
    out.skipped = std::move(form.unmatched);
    out.secrets = page.goods;
    out.autoDelivery = auto_delivery;
    out.paid = paid;
    if (seller) {
        out.seller = seller->name;
        out.sellerId = seller->id;
    }
    out.messages = std::move(messages);
    co_return out;
}

// The handlers keep a reference to app, so it must outlive the table. resale_mark and
// resale_source take their strings by value, so each coroutine owns its arguments after the
// handler has returned.
void register_resale_commands(CommandTable& table, AppContext& app) {
    table.add(decl::lots_borrow,
              [&app](CommandContext& ctx) { return lots_borrow(app, ctx.text("link")); });
    table.add(decl::purchases_list, [&app](CommandContext&) { return purchases_list(app); });
    table.add(decl::resale_mark, [&app](CommandContext& ctx) {
        return resale_mark(app, ctx.text("order"), ctx.u64("lotId"), ctx.text("title"));
    });
    table.add(decl::resale_source,
              [&app](CommandContext& ctx) { return resale_source(app, ctx.text("order")); });
}

}  // namespace zl::app

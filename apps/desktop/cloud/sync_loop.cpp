/*
 * Runs the link to the server as two background loops. One makes rounds: register the session,
 * push the settings, fetch the overview. The other asks for changes since a cursor and fetches the
 * overview again when a change calls for it. Both hand an overview to apply_cloud_overview, which
 * turns it into notices, settings, cached status and interface signals. They share CloudState,
 * whose Link fields are reached through with_link, and its wake signal cuts their pauses short.
 */
#include "desktop/cloud/sync_loop.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "desktop/cloud/cloud_json.hpp"
#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/settings_push.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/settings.hpp"
#include "egress/change_signal.hpp"

namespace zl::app {

namespace {

using cloud_json::json_int64;
using cloud_json::member;
using cloud_json::text_member;
using core::AppError;

constexpr auto failure_quiet_period = std::chrono::seconds(120);
constexpr std::string_view reset_copy_refused_title = "Настройки с сервера не подошли";
constexpr std::string_view reset_copy_refused_body =
    "Файл настроек на этом компьютере не прочитался, а копия на сервере не прошла проверку. "
    "Сейчас действуют настройки по умолчанию и то, что вы изменили после запуска. Копию на "
    "сервере лаунчер не трогает и запросит её снова";

void write_cloud_file(AppContext& app, const CloudState::Seen& seen) {
    // A failed write only means the next start merges a few notices again.
    if (auto path = cloud_json_path(app)) {
        (void)core::replace_file_atomically(*path, serialize_cloud_file(seen));
    }
}

void emit_status(AppContext& app, CloudState& state) {
    emit_cloud_changed(app.events(), core::record_to_ordered(cloud_status(state)));
}

}  // namespace

// Gives the file's bytes unchanged, and only when the first character after white space is "[". A
// missing folder or file, an empty file or an object such as "{}" all give nullopt.
std::optional<std::string> read_telegram_orders_text(AppContext& app) {
    if (app.folders().data.empty()) return std::nullopt;
    std::ifstream in(app.folders().data / "telegram-orders.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    const auto first = bytes.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || bytes[first] != '[') return std::nullopt;
    return bytes;
}

// Each secret has three outcomes: a read error ends the whole body, an absent secret leaves its
// key out, and a present one goes in as text. "jobs" differs, as its key is written even when
// there is no orders file.
Task<core::Result<JsonValue>> cloud_connect_body(AppContext& app, const ServerSession& session) {
    JsonValue body = JsonValue::object();
    body["session"] = session.session;
    auto telegram = co_await read_secret_text(app, "telegram-secrets");
    // Stopping here keeps the session from being registered as if this secret did not exist.
    if (!telegram) co_return telegram.error();
    if (*telegram) body["telegram"] = **telegram;
    auto jobs = read_telegram_orders_text(app);
    body["jobs"] = core::json_or_null(jobs);
    auto smm = co_await read_secret_text(app, "smm-secrets");
    if (!smm) co_return smm.error();
    if (*smm) body["smm"] = **smm;
    auto proxy = co_await read_secret_text(app, "tg-proxy");
    if (!proxy) co_return proxy.error();
    if (*proxy) body["tgProxy"] = **proxy;
    co_return body;
}

// Only success or failure matters to the caller, so the answer's JSON is dropped.
Task<core::Result<void>> cloud_connect(AppContext& app, const ServerSession& session) {
    auto body = co_await cloud_connect_body(app, session);
    if (!body) co_return body.error();
    auto sent = co_await server_request(app, core::HttpMethod::Post, "/api/v1/cloud/connect",
                                        std::move(*body));
    if (!sent) co_return sent.error();
    co_return core::Result<void>{};
}

// ---- Overview and status ----

std::optional<std::filesystem::path> cloud_json_path(AppContext& app) {
    auto folder = app.folders().data_folder();
    if (!folder) return std::nullopt;
    return *folder / std::string(cloud_file_name);
}

std::string serialize_cloud_file(const CloudState::Seen& seen) {
    JsonValue value = JsonValue::object();
    value["userId"] = seen.user_id;
    value["noticesSeen"] = seen.notices_seen;
    return value.dump();
}

// Picks the notices newer than the stored mark, passes them on oldest first and moves the mark, in
// memory and on disk. Returns true when an order was among them, which tells the caller to drop
// the sales cache.
bool merge_cloud_notices(AppContext& app, const JsonValue& overview, std::uint64_t account_id) {
    auto state = cloud_state_of(app);
    if (!state) return false;
    CloudState::Seen seen = state->seen();
    const std::int64_t now = app.clock().unix_seconds();
    // The mark belongs to one account. With user 5 stored and account 7 arriving, the mark becomes
    // 7 and the current time, and the notices in this overview are passed over.
    if (account_id != seen.user_id) {
        // Another account, or the first overview here: its old notices are not news.
        seen = {account_id, now};
        state->set_seen(seen);
        write_cloud_file(app, seen);
        return false;
    }
    std::vector<std::pair<std::int64_t, const JsonValue*>> fresh;
    if (const JsonValue* notices = member(overview, "notices"); notices && notices->is_array()) {
        for (const auto& notice : *notices) {
            const JsonValue* at = member(notice, "at");
            const auto at_value = at ? json_int64(*at) : std::nullopt;
            // Strictly newer: with the mark at 100, a notice at 100 is skipped and one at 101 is
            // taken. A notice without a readable time is skipped too. The stored pointers lead
            // into `overview`, which must stay unchanged until the loop below ends.
            if (at_value && *at_value > seen.notices_seen) fresh.emplace_back(*at_value, &notice);
        }
    }
    // Oldest first, and notices with the same time keep the server's order.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int shown = 0;
    bool brought_order = false;
    // A missing seam reads as false, so the withdrawal notification stays off.
    const auto flag = [&](std::string_view key) {
        return app.seams().general_flag && app.seams().general_flag(key);
    };
    for (const auto& [at, notice] : fresh) {
        // Moved before the kind is looked at, so notices of unknown or skipped kinds are not
        // picked up again next time.
        seen.notices_seen = std::max(seen.notices_seen, at);
        const auto kind = notice_kind_from_name(text_member(*notice, "kind"));
        if (!kind) continue;
        if (*kind == NoticeKind::Message || *kind == NoticeKind::Delivered ||
            *kind == NoticeKind::Stage) {
            continue;
        }
        std::string title = text_member(*notice, "title");
        std::string body = text_member(*notice, "body");
        std::optional<std::string> link;
        if (const JsonValue* value = member(*notice, "link"); value && value->is_string()) {
            link = value->get<std::string>();
        }
        // Orders take their own route and do not use up the three notifications the other kinds
        // share.
        if (*kind == NoticeKind::Order) {
            add_notice(app, JournalArea::Orders, title, body);
            brought_order = true;
        } else {
            const bool wanted = *kind == NoticeKind::Purchase || *kind == NoticeKind::Find ||
                                *kind == NoticeKind::Problem || *kind == NoticeKind::Refund ||
                                *kind == NoticeKind::Call ||
                                (*kind == NoticeKind::Withdraw && flag("notifyWithdraw"));
            // At most three per call, and none older than five minutes: with now at 1000, a notice
            // at 700 may show and one at 699 may not. Notices over the limit still reach
            // push_notice below.
            if (shown < 3 && at >= now - 300 && wanted) {
                if (app.seams().show_notification) app.seams().show_notification(title, body);
                ++shown;
            }
        }
        push_notice(app, *kind, std::move(title), std::move(body), std::move(link));
    }
    state->set_seen(seen);
    write_cloud_file(app, seen);
    return brought_order;
}

// Finds successful Dump entries whose ids were not in the previous overview and announces them.
// The remembered ids belong to one account, so the first overview of an account only fills the set
// and announces nothing.
void announce_price_changes(AppContext& app, const JsonValue& overview, std::uint64_t account_id) {
    auto state = cloud_state_of(app);
    if (!state) return;
    const JsonValue* journal = member(overview, "journal");
    if (!journal || !journal->is_array()) return;
    std::vector<JournalEntry> changes;
    std::set<std::uint64_t> ids;
    for (const auto& element : *journal) {
        auto entry = read_server_journal_entry(element);
        if (!entry || entry->area != JournalArea::Dump || entry->level != JournalLevel::Success) {
            continue;
        }
        // The insert fails for an id already met in this overview, so a repeated entry is taken
        // once.
        if (ids.insert(entry->id).second) changes.push_back(std::move(*entry));
    }
    std::vector<JournalEntry> fresh;
    state->with_link([&](CloudState::Link& link) {
        // On a change of account `fresh` stays empty, while the lines below still store the new
        // account and its ids.
        if (link.price_account == account_id) {
            for (auto& entry : changes) {
                if (!link.prices_seen.contains(entry.id)) fresh.push_back(std::move(entry));
            }
        }
        link.price_account = account_id;
        // Entries that left the server's window never come back: only the current ones are kept.
        link.prices_seen = std::move(ids);
    });
    // Sorted so that the limit of three keeps the earliest of the recent entries.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.at < b.at; });
    // Like the server's notices: news is recent, and a burst shows a few.
    const std::int64_t now = app.clock().unix_seconds();
    int shown = 0;
    for (const auto& entry : fresh) {
        // With five recent entries, the three oldest are shown. The other two are not announced
        // later, because their ids are already in prices_seen.
        if (entry.at < now - 300 || shown == 3) continue;
        add_notice(app, JournalArea::Dump, price_changed_title, entry.message);
        ++shown;
    }
}

CloudStatus cloud_status(CloudState& state) {
    CloudStatus status;
    if (auto overview = state.overview()) status.overview = std::move(*overview);
    state.with_link([&](CloudState::Link& link) {
        status.connected = link.connected;
        status.error = link.error;
        status.checked_at = link.checked_at;
    });
    return status;
}

// Compares the status with the counts kept in Link and tells the interface what moved. Returns
// true only when the sales count differs from an earlier known one; the caller then refreshes the
// orders.
bool announce_status(AppContext& app, const JsonValue& status) {
    auto state = cloud_state_of(app);
    if (!state) return false;
    bool sales_changed = false;
    const JsonValue* counters = member(status, "counters");
    if (counters && counters->is_object()) {
        const JsonValue* sales = member(*counters, "sales");
        const JsonValue* unread = member(*counters, "unread");
        const bool sales_number = sales && sales->is_number();
        // One numeric counter is enough to send the event; the other may be null in it.
        if (sales_number || (unread && unread->is_number())) {
            // A missing, unreadable or negative count becomes null: sales 12 with unread -1 is
            // sent as 12 and null.
            const auto count = [](const JsonValue* value) {
                auto n = value ? json_int64(*value) : std::nullopt;
                return n && *n >= 0 ? JsonValue(*n) : JsonValue(nullptr);
            };
            JsonValue payload = JsonValue::object();
            payload["sales"] = count(sales);
            payload["unread"] = count(unread);
            app.events().emit("counters-updated", payload);
        }
        if (auto sales_count = sales ? json_int64(*sales) : std::nullopt) {
            state->with_link([&](CloudState::Link& link) {
                // The first count seen is only remembered. After that any difference counts, so 12
                // to 13 and 13 to 12 both report a change.
                sales_changed = link.sales_seen && *link.sales_seen != *sales_count;
                link.sales_seen = *sales_count;
            });
        }
    }
    // The checker signal is spared only when its count is known and unchanged.
    std::optional<std::int64_t> checker;
    if (const JsonValue* cloud = member(status, "cloud")) {
        if (const JsonValue* count = member(*cloud, "checker")) {
            checker = json_int64(*count);
            if (checker && *checker < 0) checker.reset();
        }
    }
    const bool same_checker = state->with_link([&](CloudState::Link& link) {
        // An unknown count is never "same", and it is stored as empty, so the next known count
        // raises the signal as well.
        const bool same = checker && link.checker_seen == checker;
        link.checker_seen = checker;
        return same;
    });
    if (!same_checker) emit_signal(app.events(), "checker-status");
    return sales_changed;
}

// True only when the kept overview says the cloud is enabled and its feature list does not name
// "currency". With no overview yet, or with the cloud not enabled, the answer is false, since
// nothing can be concluded.
bool server_lacks_currency_feature(AppContext& app) {
    auto state = cloud_state_of(app);
    auto overview = state ? state->overview() : std::nullopt;
    if (!overview) return false;
    const JsonValue* enabled = member(*overview, "enabled");
    if (!enabled || !enabled->is_boolean() || !enabled->get<bool>()) return false;
    const JsonValue* status = member(*overview, "status");
    const JsonValue* cloud = status ? member(*status, "cloud") : nullptr;
    const JsonValue* features = cloud ? member(*cloud, "features") : nullptr;
    // An enabled cloud that sends no feature list counts as lacking the feature.
    if (!features || !features->is_array()) return true;
    return std::none_of(features->begin(), features->end(), [](const JsonValue& feature) {
        return feature.is_string() && feature.get<std::string>() == "currency";
    });
}

void drop_sales_cache_on_orders_change(AppContext& app) {
    auto state = cloud_state_of(app);
    // The cache goes before the signal, so a listener that reads the sales again does not get the
    // old ones. Without a state there is no drop function, and only the signal is sent.
    if (auto drop = state ? state->sales_cache_drop() : SalesCacheDrop()) drop(app);
    emit_signal(app.events(), "orders-updated");
}

namespace {

// What became of the server's copy of the settings.
enum class ServerCopy {
    Taken,     // in force now (it may have equalled ours)
    Unusable,  // it does not read or does not pass our validation
    NotKept,   // fine, but it could not be stored here
};

// The server's copy of the settings, when it reads, validates and differs from ours.
Task<ServerCopy> take_server_settings(AppContext& app, CloudState& state, const JsonValue& value) {
    auto settings = app.states().get<SettingsState>();
    if (!settings) co_return ServerCopy::NotKept;
    auto read = autopilot::read_settings_from_value(nlohmann::json(value));
    if (!read) co_return ServerCopy::Unusable;
    autopilot::Settings next = std::move(*read);
    const autopilot::Settings current = snapshot_settings(*settings);
    // Autostart is uploaded as off; this computer's own flag stays.
    next.general.autostart = current.general.autostart;
    if (auto validator = settings->validator()) {
        // The validator may hand back adjusted settings, and it is those that are compared and
        // stored.
        auto valid = validator(std::move(next));
        if (!valid) co_return ServerCopy::Unusable;
        next = std::move(*valid);
    }
    // Equal settings are neither stored nor announced, but the copy still counts as taken.
    if (!autopilot::settings_equal(next, current)) {
        auto stored = co_await replace_settings_and_announce(*settings, app.events(), next);
        if (!stored) co_return ServerCopy::NotKept;
        // Continue with the settings as they were stored, so the upload mark below matches what is
        // in force.
        next = std::move(*stored);
    }
    // The server already holds these settings. Recording them as uploaded lets a later push find
    // no difference and not send them straight back.
    state.with_link([&](CloudState::Link& link) { link.uploaded = settings_for_upload(next); });
    co_return ServerCopy::Taken;
}

// After a reset the server's copy is the seller's real one: until it has been taken, the
// reset mark stays, so nothing is uploaded over it, and the seller hears once which
// settings are in force meanwhile.
void keep_reset_mark(AppContext& app, CloudState& state, ServerCopy copy) {
    // NotKept also leaves the mark in place, but without a notice: the refusal text speaks of a
    // copy that failed the check.
    if (copy != ServerCopy::Unusable) return;
    // exchange returns the old flag while setting it, so only the first call gets true.
    const bool first = state.with_link(
        [](CloudState::Link& link) { return !std::exchange(link.reset_reported, true); });
    if (!first) return;
    push_notice(app, NoticeKind::Problem, std::string(reset_copy_refused_title),
                std::string(reset_copy_refused_body));
}

}  // namespace

// Brings one overview into force. Notices and price changes are read first, then the settings,
// then the status; only then is the overview stored and the interface told. Orders are refreshed
// at most once at the end, whether a notice or the sales count gave the reason.
Task<void> apply_cloud_overview(AppContext& app, JsonValue overview, std::uint64_t account_id) {
    auto state = cloud_state_of(app);
    if (!state) co_return;
    const bool brought_order = merge_cloud_notices(app, overview, account_id);
    announce_price_changes(app, overview, account_id);
    std::optional<ServerCopy> copy;
    if (const JsonValue* settings = member(overview, "settings");
        settings && settings->is_object()) {
        copy = co_await take_server_settings(app, *state, *settings);
    }
    // `copy` is empty when the overview has no settings object; the mark is then cleared, as it is
    // after Taken. While the mark stays, push_cloud_settings sends nothing.
    if (state->settings_reset.load() && copy && *copy != ServerCopy::Taken) {
        keep_reset_mark(app, *state, *copy);
    } else {
        state->settings_reset.store(false);
    }
    const JsonValue* status = member(overview, "status");
    // Must come before the overview is moved below, because `status` points into it.
    const bool sales_changed = status ? announce_status(app, *status) : false;
    state->set_overview(std::move(overview));
    emit_signal(app.events(), "automation-status");
    emit_signal(app.events(), "automation-journal");
    // Clearing failing_since makes the next failure start a new quiet period instead of continuing
    // an old one.
    state->with_link([&](CloudState::Link& link) {
        link.error.reset();
        link.failing_since.reset();
        link.checked_at = app.clock().unix_seconds();
    });
    emit_status(app, *state);
    if (brought_order || sales_changed) drop_sales_cache_on_orders_change(app);
}

// Keeps the error text on each failure but decides separately whether to tell the interface.
// Without an overview it tells at once. With one, failures that began at second 0 stay quiet at
// 119 and are told from 120, as long as no overview has been applied in between.
void note_cloud_failure(AppContext& app, const AppError& error) {
    auto state = cloud_state_of(app);
    if (!state) return;
    const bool had_overview = state->overview().has_value();
    const auto now = app.clock().steady_now();
    const bool tell = state->with_link([&](CloudState::Link& link) {
        link.error = error.message;
        // Only the first failure of a run sets the start; later ones must not push it forward.
        if (!link.failing_since) link.failing_since = now;
        return !had_overview || now - *link.failing_since >= failure_quiet_period;
    });
    if (tell) emit_status(app, *state);
}

// One full pass for the signed-in session; while signed out it does nothing. A failed connect or
// overview is noted and ends the round, leaving the next round to try again.
Task<void> cloud_sync_round(AppContext& app) {
    auto state = cloud_state_of(app);
    auto session = co_await read_server_session(app);
    if (!state || !session) co_return;
    // The token is compared too, so a new sign-in registers again although the flag is still set.
    const bool registered = state->with_link(
        [&](CloudState::Link& link) { return link.registered && link.token == session->token; });
    if (!registered) {
        auto connected = co_await cloud_connect(app, *session);
        if (!connected) {
            note_cloud_failure(app, connected.error());
            co_return;
        }
        // Set only after the server accepted the connect, so a failed one is repeated in the next
        // round.
        state->with_link([&](CloudState::Link& link) {
            link.registered = true;
            link.token = session->token;
        });
    }
    // Goes before the overview: a local change should reach the server before the server's copy
    // comes back, or that older copy would replace it. A failed push does not end the round.
    co_await push_cloud_settings(app);
    auto overview = co_await server_request(app, core::HttpMethod::Get, "/api/v1/cloud/overview");
    if (!overview) {
        note_cloud_failure(app, overview.error());
        co_return;
    }
    co_await apply_cloud_overview(app, std::move(*overview), session->account_id);
}

namespace {

// The wake counter before a round, so a wake during the round is not lost.
std::uint64_t wake_mark(AppContext& app) {
    auto state = cloud_state_of(app);
    return state ? state->wake_signal().generation() : 0;
}

// Sleeps `pause`, or less when the session changes meanwhile.
Task<void> pause_or_wake(AppContext& app, std::uint64_t mark, core::Clock::Duration pause) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto state = cloud_state_of(app);
    if (!state) {
        co_await core::sleep_for(app.clock(), pause);
        co_return;
    }
    // The `||` waits for both at once and ends with whichever finishes first, cancelling the
    // other.
    co_await (core::sleep_for(app.clock(), pause) || state->wake_signal().wait_past(mark));
}

}  // namespace

void wake_cloud_link(AppContext& app) {
    if (auto state = cloud_state_of(app)) state->wake_signal().give();
}

Task<void> run_cloud_sync_loop(AppContext& app) {
    // Settings changes get their own coroutine, so they are pushed without waiting for the next
    // round.
    if (app.runtime()) core::spawn(*app.runtime(), push_on_settings_change(app));
    for (;;) {
        const std::uint64_t mark = wake_mark(app);
        co_await cloud_sync_round(app);
        auto state = cloud_state_of(app);
        // The flag is set by the other loop, in watch_cloud_changes_once, and picks the length of
        // the pause here.
        const bool connected =
            state && state->with_link([](CloudState::Link& link) { return link.connected; });
        co_await pause_or_wake(app, mark,
                               connected ? sync_interval_connected : sync_interval_disconnected);
    }
}

// Asks once for the changes since the cursor and acts on them. True lets the caller ask again at
// once; false, given when signed out or when a request failed, makes it pause first.
Task<bool> watch_cloud_changes_once(AppContext& app) {
    auto state = cloud_state_of(app);
    auto session = co_await read_server_session(app);
    if (!state || !session) co_return false;
    const std::string cursor = state->with_link([](CloudState::Link& link) { return link.cursor; });
    auto answer = co_await server_request(
        app, core::HttpMethod::Get, "/api/v1/cloud/changes?since=" + encode_query_value(cursor));
    if (!answer) {
        // The cursor is left alone, so the next request asks from the same point.
        state->with_link([](CloudState::Link& link) { link.connected = false; });
        co_return false;
    }
    const JsonValue& feed = *answer;
    state->with_link([&](CloudState::Link& link) {
        link.connected = true;
        if (const JsonValue* next = member(feed, "cursor")) {
            // A string cursor is taken without its JSON quotes; any other value is kept as its
            // JSON text, so the number 42 becomes "42". An answer without a cursor keeps the old
            // one.
            link.cursor = next->is_string() ? next->get<std::string>() : next->dump();
        }
    });
    std::vector<std::string> changes;
    if (const JsonValue* list = member(feed, "changes"); list && list->is_array()) {
        for (const auto& change : *list) {
            if (change.is_string()) changes.push_back(change.get<std::string>());
        }
    }
    const auto has = [&](std::string_view name) {
        return std::find(changes.begin(), changes.end(), name) != changes.end();
    };
    if (const JsonValue* status = member(feed, "status"); status && status->is_object()) {
        // A status read: the kept overview takes the new status, the interface asks again.
        if (auto overview = state->overview()) {
            (*overview)["status"] = *status;
            state->set_overview(std::move(*overview));
        }
        const bool sales_changed = announce_status(app, *status);
        emit_signal(app.events(), "automation-status");
        state->with_link(
            [&](CloudState::Link& link) { link.checked_at = app.clock().unix_seconds(); });
        emit_status(app, *state);
        if (sales_changed) drop_sales_cache_on_orders_change(app);
    }
    if (has("ledger")) emit_signal(app.events(), "ledger-changed");
    if (has("orders")) drop_sales_cache_on_orders_change(app);
    // Several of these names in one answer still cost a single overview request.
    if (has("overview") || has("journal") || has("notices") || has("settings")) {
        auto overview =
            co_await server_request(app, core::HttpMethod::Get, "/api/v1/cloud/overview");
        if (!overview) {
            note_cloud_failure(app, overview.error());
            co_return false;
        }
        co_await apply_cloud_overview(app, std::move(*overview), session->account_id);
    }
    co_return true;
}

Task<void> watch_cloud_changes(AppContext& app) {
    for (;;) {
        // Taken before the session is read, so a sign-in between that read and the pause still
        // ends the pause early.
        const std::uint64_t mark = wake_mark(app);
        auto session = co_await read_server_session(app);
        if (!session) {
            // Signed out: look again after the same pause as after an error.
            co_await pause_or_wake(app, mark, watch_error_pause);
            continue;
        }
        // No pause after a success: the next request follows at once with the new cursor.
        if (!co_await watch_cloud_changes_once(app)) {
            co_await pause_or_wake(app, mark, watch_error_pause);
        }
    }
}

// Sets the endpoint before spawning the loop, so it is in place by the loop's first request.
// start_cloud_sync_loop does not set it. Without a runtime no loop starts.
void start_watch_cloud_changes(AppContext& app, std::string version) {
    if (auto state = cloud_state_of(app))
        state->set_endpoint(server_endpoint_from_env(std::move(version)));
    if (app.runtime()) core::spawn(*app.runtime(), watch_cloud_changes(app));
}

void start_cloud_sync_loop(AppContext& app) {
    if (app.runtime()) core::spawn(*app.runtime(), run_cloud_sync_loop(app));
}

}  // namespace zl::app

#include "desktop/journal/journal.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::app {

namespace {

using Json = nlohmann::ordered_json;

// The JSON reader's reading of a name enumeration: the name as a string, or {"name": null}.
std::optional<std::string_view> enum_name(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_object() && value.size() == 1 && value.begin()->is_null()) {
        return value.begin().key();
    }
    return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view journal_area_name(JournalArea area) {
    return core::json_enum_name(area);
}

std::optional<JournalArea> journal_area_from_name(std::string_view name) {
    return core::json_enum_from_name<JournalArea>(name);
}

std::string_view journal_level_name(JournalLevel level) {
    return core::json_enum_name(level);
}

std::optional<JournalLevel> journal_level_from_name(std::string_view name) {
    return core::json_enum_from_name<JournalLevel>(name);
}

std::uint64_t server_journal_id(std::int64_t at, std::string_view message) {
    constexpr std::uint64_t offset_basis = 14695981039346656037ULL;
    constexpr std::uint64_t prime = 1099511628211ULL;
    std::uint64_t hash = offset_basis;
    const auto bits = static_cast<std::uint64_t>(at);
    for (int i = 0; i < 8; ++i) {
        hash ^= (bits >> (8 * i)) & 0xFF;
        hash *= prime;
    }
    for (const char c : message) {
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    return (hash >> 12) | (std::uint64_t{1} << 51);
}

std::optional<JournalEntry> read_server_journal_entry(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto at_it = element.find("at");
    if (at_it == element.end()) return std::nullopt;
    const auto at = as_i64(*at_it);
    if (!at) return std::nullopt;
    const auto message_it = element.find("message");
    if (message_it == element.end() || !message_it->is_string()) return std::nullopt;
    const auto area_it = element.find("area");
    const auto level_it = element.find("level");
    if (area_it == element.end() || level_it == element.end()) return std::nullopt;
    const auto area_name = enum_name(*area_it);
    const auto level_name = enum_name(*level_it);
    if (!area_name || !level_name) return std::nullopt;
    const auto area = journal_area_from_name(*area_name);
    const auto level = journal_level_from_name(*level_name);
    if (!area || !level) return std::nullopt;
    JournalEntry entry;
    entry.message = message_it->get<std::string>();
    entry.at = *at;
    entry.area = *area;
    entry.level = *level;
    entry.id = server_journal_id(entry.at, entry.message);
    return entry;
}

Json dump_status_json(const DumpStatus& d) {
    Json item = Json::object();
    item["lotId"] = d.lot_id;
    item["checkedAt"] = core::json_or_null(d.checked_at);
    item["current"] = core::json_or_null(d.current);
    item["target"] = core::json_or_null(d.target);
    item["competitor"] = core::json_or_null(d.competitor);
    item["competitorPrice"] = core::json_or_null(d.competitor_price);
    item["competitors"] = d.competitors;
    item["receive"] = core::json_or_null(d.receive);
    item["receiveMin"] = core::json_or_null(d.receive_min);
    item["markup"] = core::json_or_null(d.markup);
    item["changed"] = d.changed;
    item["note"] = d.note;
    return item;
}

Json automation_status_json(const AutomationStatus& status) {
    Json out = Json::object();
    Json support = Json::object();
    support["sentAt"] = core::json_or_null(status.support.sent_at);
    support["orders"] = status.support.orders;
    support["note"] = core::json_or_null(status.support.note);
    out["support"] = std::move(support);

    Json withdraw = Json::object();
    withdraw["checkedAt"] = core::json_or_null(status.withdraw.checked_at);
    withdraw["available"] = core::json_or_null(status.withdraw.available);
    withdraw["total"] = core::json_or_null(status.withdraw.total);
    withdraw["unit"] = core::json_or_null(status.withdraw.unit);
    withdraw["note"] = core::json_or_null(status.withdraw.note);
    out["withdraw"] = std::move(withdraw);

    Json raise = Json::array();
    for (const RaiseStatus& r : status.raise) {
        Json item = Json::object();
        item["gameId"] = r.game_id;
        item["nodes"] = r.nodes;
        item["nextAt"] = core::json_or_null(r.next_at);
        item["lastRaisedAt"] = core::json_or_null(r.last_raised_at);
        item["note"] = core::json_or_null(r.note);
        raise.push_back(std::move(item));
    }
    out["raise"] = std::move(raise);

    Json dump = Json::array();
    for (const DumpStatus& d : status.dump) dump.push_back(dump_status_json(d));
    out["dump"] = std::move(dump);

    Json online = Json::object();
    online["active"] = status.online.active;
    online["lastAt"] = core::json_or_null(status.online.last_at);
    online["note"] = core::json_or_null(status.online.note);
    out["online"] = std::move(online);

    Json reviews = Json::object();
    reviews["checkedAt"] = core::json_or_null(status.reviews.checked_at);
    reviews["replied"] = status.reviews.replied;
    reviews["note"] = core::json_or_null(status.reviews.note);
    out["reviews"] = std::move(reviews);

    Json replies = Json::object();
    replies["active"] = status.replies.active;
    replies["replied"] = status.replies.replied;
    replies["lastAt"] = core::json_or_null(status.replies.last_at);
    replies["note"] = core::json_or_null(status.replies.note);
    out["replies"] = std::move(replies);

    Json promo = Json::array();
    for (const PromoStatus& p : status.promo) {
        Json item = Json::object();
        item["gameId"] = p.game_id;
        item["lastAt"] = core::json_or_null(p.last_at);
        item["nextAt"] = core::json_or_null(p.next_at);
        item["sent"] = p.sent;
        item["note"] = core::json_or_null(p.note);
        item["problem"] = p.problem;
        promo.push_back(std::move(item));
    }
    out["promo"] = std::move(promo);
    return out;
}

Automation::Automation(core::Clock& clock)
    : pacer_(std::make_unique<market::RequestPacer>(clock)) {}

Automation::~Automation() = default;

JournalEntry Automation::record(JournalArea area, JournalLevel level, std::string message,
                                std::int64_t at) {
    // The id is taken outside the lock; readers sort, so a swapped pair is invisible.
    const std::uint64_t id = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
    JournalEntry entry{id, at, area, level, std::move(message)};
    std::lock_guard lock(journal_mutex_);
    journal_.push_front(entry);
    while (journal_.size() > journal_capacity) journal_.pop_back();
    return entry;
}

std::vector<JournalEntry> Automation::local_entries() const {
    std::lock_guard lock(journal_mutex_);
    return {journal_.begin(), journal_.end()};
}

Json Automation::local_status_json() const {
    std::lock_guard lock(status_mutex_);
    return automation_status_json(status_);
}

void Automation::set_withdraw_status(AutomationStatus::Withdraw status) {
    std::lock_guard lock(status_mutex_);
    status_.withdraw = std::move(status);
}

bool Automation::note_failure(std::string_view topic, std::string_view text) {
    std::lock_guard lock(failures_mutex_);
    auto it = failures_.find(topic);
    if (it != failures_.end() && it->second == text) return false;
    if (it == failures_.end()) {
        failures_.emplace(std::string(topic), std::string(text));
    } else {
        it->second = std::string(text);
    }
    return true;
}

void Automation::clear_failure(std::string_view topic) {
    std::lock_guard lock(failures_mutex_);
    auto it = failures_.find(topic);
    if (it != failures_.end()) failures_.erase(it);
}

std::int64_t journal_now(const core::Clock& clock) {
    return std::max<std::int64_t>(0, clock.unix_seconds());
}

void emit_automation_entry(EventSink& events, const JournalEntry& entry) {
    events.emit("automation-entry", core::record_to_ordered(entry));
}

void record_journal_entry(Automation& state, EventSink& events, const core::Clock& clock,
                          JournalArea area, JournalLevel level, std::string message) {
    const JournalEntry entry = state.record(area, level, std::move(message), journal_now(clock));
    emit_automation_entry(events, entry);
}

void record_journal_entry(AppContext& app, JournalArea area, JournalLevel level,
                          std::string message) {
    // Start-up creates the journal before anything can record; nothing to do without it.
    auto state = app.states().get<Automation>();
    if (!state) return;
    record_journal_entry(*state, app.events(), app.clock(), area, level, std::move(message));
}

void record_journal_text(AppContext& app, JournalArea area, JournalLevel level,
                         std::string_view message) {
    record_journal_entry(app, area, level, std::string(message));
}

std::vector<JournalEntry> automation_journal(const Automation& state, const Json* overview) {
    std::vector<JournalEntry> entries = state.local_entries();
    if (overview != nullptr && overview->is_object()) {
        const auto it = overview->find("journal");
        if (it != overview->end() && it->is_array()) {
            for (const Json& element : *it) {
                if (auto entry = read_server_journal_entry(element)) {
                    entries.push_back(std::move(*entry));
                }
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JournalEntry& a, const JournalEntry& b) {
                         if (a.at != b.at) return a.at > b.at;
                         return a.id > b.id;
                     });
    if (entries.size() > journal_capacity) entries.resize(journal_capacity);
    return entries;
}

Json automation_status(const Automation& state, const Json* overview) {
    if (overview != nullptr && overview->is_object()) {
        const auto it = overview->find("status");
        if (it != overview->end() && it->is_object()) {
            Json status = *it;
            status.erase("cloud");
            return status;
        }
    }
    return state.local_status_json();
}

void register_journal_commands(CommandTable& table) {
    register_notices_commands(table);
}

}  // namespace zl::app

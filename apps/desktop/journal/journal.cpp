#include "desktop/journal/journal.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/json_shape.hpp"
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

std::optional<JournalArea> journal_area_from_name(std::string_view name) {
    return core::json_enum_from_name<JournalArea>(name);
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

AutomationStatus Automation::local_status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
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

AutomationStatusAnswer automation_status(const Automation& state, const Json* overview) {
    if (overview != nullptr && overview->is_object()) {
        const auto it = overview->find("status");
        if (it != overview->end() && it->is_object()) {
            Json status = *it;
            status.erase("cloud");
            return {std::move(status), {}};
        }
    }
    return {std::nullopt, state.local_status()};
}

void register_journal_commands(CommandTable& table) {
    register_notices_commands(table);
}

}  // namespace zl::app

nlohmann::ordered_json zl::core::JsonCodec<zl::app::AutomationStatusAnswer>::shape() {
    nlohmann::ordered_json out = json_shape<Local>();
    for (auto& section : out["record"]) {
        nlohmann::ordered_json inner = std::move(section);
        section = nlohmann::ordered_json::object();
        section["optional"] = std::move(inner);
    }
    return out;
}

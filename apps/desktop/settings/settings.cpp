#include "desktop/settings/settings.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>

#include "autopilot/settings_currency.hpp"
#include "autopilot/validate_settings.hpp"
#include "core/async_mutex.hpp"
#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/settings/autostart.hpp"
#include "desktop/settings/commands.hpp"

namespace zl::app {

using autopilot::Settings;

namespace {

// The switches of the section "general" in the order of its keys.
constexpr bool autopilot::General::*general_switches[] = {
    &autopilot::General::autostart,       &autopilot::General::start_minimized,
    &autopilot::General::notify_withdraw, &autopilot::General::notify_dump,
    &autopilot::General::notify_raise,    &autopilot::General::notify_orders,
    &autopilot::General::notify_messages, &autopilot::General::keep_online,
    &autopilot::General::auto_translate,  &autopilot::General::dock_auto_hide,
};

core::AppError refusal(const core::AppError& error) {
    return core::make_app_error_from_str(error.kind, error.message);
}

// Brings the autostart entry in line with the wanted state. A failed question counts as
// "not enabled"; a failed change refuses the save.
core::Result<void> align_autostart(Autostart* autostart, bool wanted) {
    if (autostart == nullptr) return {};
    const auto enabled = autostart->is_enabled();
    const bool present = enabled.ok() && enabled.value();
    core::Result<void> changed;
    if (wanted && !present) {
        changed = autostart->enable();
    } else if (!wanted && present) {
        changed = autostart->disable();
    }
    if (!changed.ok()) {
        return core::make_internal_error_from_string("Автозапуск: " + changed.error().message);
    }
    return {};
}

// Steps 6 to 8 of every replacement, under the replacement lock: the file, the store,
// the announcement. The emit cannot fail its caller.
core::Result<void> commit_settings(SettingsState& state, EventSink& events,
                                   const Settings& settings) {
    if (auto saved = save_settings_file(state.path(), settings); !saved.ok()) return saved;
    replace_settings(state, autopilot::settings_clone(settings));
    emit_settings_updated(events, settings_json(settings));
    return {};
}

// Fields that commands set, never the seller: the interface's copy may be older than the
// command's change, so a save keeps what is stored. The caller holds the replacement lock.
void keep_command_owned_fields(Settings& received, const Settings& stored) {
    received.telegram.version = stored.telegram.version;
    received.telegram.scheme = stored.telegram.scheme;
}

// Validate once, then commit; the caller holds the replacement lock.
core::Result<Settings> validate_and_commit(SettingsState& state, EventSink& events, Settings next) {
    auto validated = state.validator()(std::move(next));
    if (!validated.ok()) return refusal(validated.error());
    if (auto committed = commit_settings(state, events, validated.value()); !committed.ok()) {
        return std::move(committed).error();
    }
    return std::move(validated).value();
}

// The file at start-up: parsed, then validated; either failure makes it unusable.
core::Result<Settings> read_stored_settings(std::string_view text) {
    auto parsed = autopilot::parse_settings_json(text);
    if (!parsed.ok()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, parsed.error().message());
    }
    return autopilot::validate_settings(std::move(parsed).value());
}

constexpr std::size_t noted_changes_kept = 32;
constexpr std::string_view stale_copy_text =
    "Настройки успели измениться: загрузите их заново и повторите изменение";

// Which side of a change a copy shows, path by path: the tree before it, the tree after it,
// or neither where the seller changed the value.
enum ChangeSide : unsigned { no_side = 0, before_side = 1, after_side = 2 };

bool holds(const JsonValue& list, const JsonValue& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

unsigned sides(const JsonValue* copy, const JsonValue* before, const JsonValue* after) {
    const auto same = [](const JsonValue* x, const JsonValue* y) {
        return x && y ? *x == *y : x == y;
    };
    if (same(before, after)) return no_side;
    if (same(copy, after)) return after_side;
    if (same(copy, before)) return before_side;
    if (!copy || !before || !after) return no_side;
    unsigned found = no_side;
    if (copy->is_object() && before->is_object() && after->is_object()) {
        const auto member = [](const JsonValue& object, const std::string& key) {
            const auto at = object.find(key);
            return at == object.end() ? nullptr : &*at;
        };
        for (const auto& [key, value] : before->items()) {
            found |= sides(member(*copy, key), &value, member(*after, key));
        }
        for (const auto& [key, value] : after->items()) {
            if (!before->contains(key)) found |= sides(member(*copy, key), nullptr, &value);
        }
        return found;
    }
    if (copy->is_array() && before->is_array() && after->is_array()) {
        if (copy->size() == before->size() && before->size() == after->size()) {
            for (std::size_t i = 0; i < before->size(); ++i) {
                found |= sides(&(*copy)[i], &(*before)[i], &(*after)[i]);
            }
            return found;
        }
        // Entries the change took out or put in: holding a removed one, or lacking an
        // added one, is the old list.
        for (const auto& item : *before) {
            if (!holds(*after, item)) found |= holds(*copy, item) ? before_side : after_side;
        }
        for (const auto& item : *after) {
            if (!holds(*before, item)) found |= holds(*copy, item) ? after_side : before_side;
        }
    }
    return found;
}

Settings read_settings_argument(const CommandContext& ctx) {
    // A parsed JSON value: a key given twice has already kept its later value, so the
    // reader's refusal of repeated keys never applies here.
    const nlohmann::json argument(ctx.json("settings"));
    auto read = autopilot::read_settings_from_value_ref(argument);
    if (!read.ok()) ctx.refuse_arg("settings", read.error().message());
    return std::move(read).value();
}

}  // namespace

SettingsState::SettingsState(std::filesystem::path path, Settings current)
    : path_(std::move(path)),
      current_(std::move(current)),
      replacing_(std::make_unique<core::AsyncMutex>()),
      validate_(autopilot::validate_settings) {}

SettingsState::SettingsState(std::filesystem::path path, const JsonValue& current)
    : SettingsState(std::move(path), [&current] {
          auto read = autopilot::read_settings_from_value_ref(nlohmann::json(current));
          return read.ok() ? std::move(read).value() : autopilot::default_settings();
      }()) {}

SettingsState::~SettingsState() = default;

JsonValue SettingsState::value() const {
    return settings_json(snapshot_settings(*this));
}

void SettingsState::set_validator(SettingsValidator validate) {
    std::lock_guard lock(services_mutex_);
    validate_ = std::move(validate);
}

void SettingsState::set_autostart(std::shared_ptr<Autostart> autostart) {
    std::lock_guard lock(services_mutex_);
    autostart_ = std::move(autostart);
}

void SettingsState::set_account_currency(AccountCurrency currency) {
    std::lock_guard lock(services_mutex_);
    account_currency_ = std::move(currency);
}

SettingsValidator SettingsState::validator() const {
    std::lock_guard lock(services_mutex_);
    return validate_;
}

std::shared_ptr<Autostart> SettingsState::autostart() const {
    std::lock_guard lock(services_mutex_);
    return autostart_;
}

AccountCurrency SettingsState::account_currency() const {
    std::lock_guard lock(services_mutex_);
    return account_currency_;
}

void SettingsState::note_command_change(JsonValue before, JsonValue after) {
    if (before == after) return;
    std::lock_guard lock(changes_mutex_);
    changes_.push_back({std::move(before), std::move(after), false});
    while (changes_.size() > noted_changes_kept) changes_.pop_front();
}

bool SettingsState::predates_command_change(const JsonValue& received) {
    std::lock_guard lock(changes_mutex_);
    bool predates = false;
    for (NotedChange& change : changes_) {
        const unsigned found = sides(&received, &change.before, &change.after);
        if ((found & before_side) && !(found & after_side)) {
            change.told = true;
            predates = true;
        }
    }
    return predates;
}

void SettingsState::forget_told_changes() const {
    std::lock_guard lock(changes_mutex_);
    std::erase_if(changes_, [](const NotedChange& change) { return change.told; });
}

void SettingsState::arm_watcher(std::uint64_t seen, std::shared_ptr<core::detail::Waker> waker) {
    {
        std::lock_guard lock(watch_mutex_);
        // A replacement that takes the list after this point sees the waker; one that
        // took it before has already moved the version on.
        if (version_.load() == seen) {
            waiting_.push_back(std::move(waker));
            return;
        }
    }
    waker->wake();
}

bool SettingsState::disarm_watcher(const core::detail::Waker& waker) {
    std::lock_guard lock(watch_mutex_);
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const auto& queued) { return queued.get() == &waker; });
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    return true;
}

void SettingsState::drop_watchers() {
    std::vector<std::shared_ptr<core::detail::Waker>> dropped;
    {
        std::lock_guard lock(watch_mutex_);
        dropped.swap(waiting_);
    }
}

Settings snapshot_settings(const SettingsState& state) {
    std::shared_lock lock(state.tree_mutex_);
    return autopilot::settings_clone(state.current_);
}

Settings replace_settings(SettingsState& state, Settings next) {
    {
        std::unique_lock lock(state.tree_mutex_);
        std::swap(state.current_, next);
        ++state.version_;
    }
    std::vector<std::shared_ptr<core::detail::Waker>> woken;
    {
        std::lock_guard lock(state.watch_mutex_);
        woken.swap(state.waiting_);
    }
    for (const auto& waker : woken) waker->wake();
    return next;
}

SettingsWatcher::SettingsWatcher(SettingsState& state) : state_(&state), seen_(state.version()) {}

Task<void> SettingsWatcher::changed() {
    SettingsState* state = state_;
    auto arm = [state, seen = seen_](std::shared_ptr<core::detail::Waker> waker) {
        state->arm_watcher(seen, std::move(waker));
    };
    auto disarm = [state](const core::detail::Waker& waker) {
        return state->disarm_watcher(waker);
    };
    auto wait = core::detail::suspend_until_woken(std::move(arm), std::move(disarm));
    co_await std::move(wait);
    seen_ = state->version();
}

JsonValue settings_json(const Settings& settings) {
    return core::record_to_ordered(settings);
}

core::Result<void> save_settings_file(const std::filesystem::path& path, const Settings& settings) {
    std::string text;
    try {
        text = autopilot::write_settings_pretty(settings);
    } catch (const std::exception& error) {
        return core::make_internal_error_from_str(error.what());
    }
    auto written = core::replace_file_atomically(path, text);
    if (!written.ok()) return core::make_internal_error_from_string(written.error().message);
    return {};
}

Task<core::Result<Settings>> replace_settings_and_announce(SettingsState& state, EventSink& events,
                                                           Settings next) {
    auto guard = co_await state.replacement_lock().lock();
    co_return validate_and_commit(state, events, std::move(next));
}

Task<core::Result<Settings>> update_settings_and_announce(SettingsState& state, EventSink& events,
                                                          std::function<void(Settings&)> change) {
    auto guard = co_await state.replacement_lock().lock();
    Settings next = snapshot_settings(state);
    JsonValue before = settings_json(next);
    change(next);
    auto committed = validate_and_commit(state, events, std::move(next));
    if (committed.ok())
        state.note_command_change(std::move(before), settings_json(committed.value()));
    co_return committed;
}

Settings settings_get(const SettingsState& state) {
    state.forget_told_changes();
    Settings current = snapshot_settings(state);
    if (auto autostart = state.autostart()) {
        if (auto enabled = autostart->is_enabled(); enabled.ok()) {
            current.general.autostart = enabled.value();
        }
    }
    return current;
}

Task<core::Result<Settings>> save_received_settings(SettingsState& state, EventSink& events,
                                                    Settings received) {
    // 2. Codes the interface left empty take the account's currency, when there are
    // amounts to label and somebody is signed in.
    if (autopilot::settings_hold_amounts(received)) {
        if (AccountCurrency lookup = state.account_currency()) {
            if (std::optional<std::string> currency = co_await lookup()) {
                autopilot::fill_settings_currency(received, *currency);
            }
        }
    }

    auto guard = co_await state.replacement_lock().lock();
    keep_command_owned_fields(received, snapshot_settings(state));
    // A copy older than a command's change would undo it: the page reads afresh instead.
    if (state.predates_command_change(settings_json(received))) {
        co_return core::make_app_error_from_str(core::ErrorKind::Conflict, stale_copy_text);
    }
    const SettingsValidator validate = state.validator();
    // 3. First validation.
    auto first = validate(std::move(received));
    if (!first.ok()) co_return refusal(first.error());
    // 4. The autostart entry follows the validated flag.
    if (auto aligned = align_autostart(state.autostart().get(), first.value().general.autostart);
        !aligned.ok()) {
        co_return std::move(aligned).error();
    }
    // 5. Second validation: its result is what is saved, stored, announced and returned.
    auto second = validate(std::move(first).value());
    if (!second.ok()) co_return refusal(second.error());
    // 6-8. File, store, event.
    if (auto committed = commit_settings(state, events, second.value()); !committed.ok()) {
        co_return std::move(committed).error();
    }
    // 9.
    co_return std::move(second).value();
}

Task<CommandResult> settings_save(SettingsState& state, EventSink& events, Settings received) {
    co_return answer_value(co_await save_received_settings(state, events, std::move(received)));
}

std::shared_ptr<SettingsState> setup_settings(AppContext& app, const std::filesystem::path& path) {
    auto loaded = core::load_stored_file<Settings>(path, read_stored_settings);
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    auto state = std::make_shared<SettingsState>(
        path, loaded.value ? std::move(*loaded.value) : autopilot::default_settings());
    app.states().manage(state);
    // Read afresh for every notification, so a change counts from the next one.
    app.seams().general_flag = [weak = std::weak_ptr<SettingsState>(state)](std::string_view key) {
        const auto index = autopilot::match_general_settings_key(key);
        auto held = weak.lock();
        if (!index || *index >= std::size(general_switches) || !held) return false;
        return snapshot_settings(*held).general.*general_switches[*index];
    };
    return state;
}

void register_settings_commands(CommandTable& table) {
    table.add(decl::settings_get, [](CommandContext& ctx) -> core::Result<Settings> {
        return settings_get(ctx.state<SettingsState>());
    });
    table.add(decl::settings_save, [](CommandContext& ctx) -> Task<core::Result<Settings>> {
        Settings received = read_settings_argument(ctx);
        SettingsState& state = ctx.state<SettingsState>();
        co_return co_await save_received_settings(state, ctx.events(), std::move(received));
    });
}

}  // namespace zl::app

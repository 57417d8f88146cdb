#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/settings.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::core {
class AsyncMutex;
namespace detail {
class Waker;
}
}  // namespace zl::core

namespace zl::app {

class AppContext;
class Autostart;
class EventSink;

// Normalises a whole tree or refuses it (kind "invalid", the first violated rule).
using SettingsValidator = std::function<core::Result<autopilot::Settings>(autopilot::Settings)>;
// The currency of the signed-in marketplace account as its profile card shows it; none
// while nobody is signed in. May wait for the sign-in state's lock.
using AccountCurrency = std::function<Task<std::optional<std::string>>()>;

inline constexpr std::string_view settings_file_name = "settings.json";

// The managed state of the settings: the path of "settings.json" and the one current tree,
// in a change-notifying cell. Readers take whole copies (snapshot_settings); the tree is
// only ever swapped as a whole (replace_settings), which advances the version and wakes
// the watchers. Replacers that validate, write and announce a tree go through
// replace_settings_and_announce, which serialises them with the replacement lock.
class SettingsState {
  public:
    static constexpr std::string_view state_name = "SettingsState";

    SettingsState(std::filesystem::path path, autopilot::Settings current);
    // From a JSON value of a tree (by keys or by position); the defaults when it is not one.
    SettingsState(std::filesystem::path path, const JsonValue& current);
    ~SettingsState();
    SettingsState(const SettingsState&) = delete;
    SettingsState& operator=(const SettingsState&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Advances by one on every replacement, also when the new tree equals the old one.
    std::uint64_t version() const { return version_.load(); }
    // The current tree as its compact JSON value.
    JsonValue value() const;

    // Lets go of the watchers still waiting, unwoken, once the runtime that would resume them
    // has stopped: a parked watcher's task may hold this state, and neither would ever be
    // freed.
    void drop_watchers();

    // Held by every replacement sequence from its validation to its announcement, so two
    // replacers never interleave their file writes or lose each other's tree.
    core::AsyncMutex& replacement_lock() { return *replacing_; }

    // What other concerns lend the settings commands; each may be set at any time.
    // The validator defaults to autopilot::validate_settings.
    void set_validator(SettingsValidator validate);
    // Without one, saving leaves the entry alone and settings_get answers the stored flag.
    void set_autostart(std::shared_ptr<Autostart> autostart);
    // Without one, nobody counts as signed in.
    void set_account_currency(AccountCurrency currency);
    SettingsValidator validator() const;
    std::shared_ptr<Autostart> autostart() const;
    AccountCurrency account_currency() const;

    // The changes commands made to the tree (compact JSON values before and after), so that a
    // save from a copy read before one of them cannot undo it. The most recent are kept.
    void note_command_change(JsonValue before, JsonValue after);
    // True when `received` still shows the tree from before a noted change and nothing of
    // the tree after it; such a change counts as told to the page.
    bool predates_command_change(const JsonValue& received);
    // The page reads the tree afresh: the changes it was told of no longer count, so a seller
    // who sets a value back on purpose is refused once at most.
    void forget_told_changes() const;

  private:
    friend autopilot::Settings snapshot_settings(const SettingsState& state);
    friend autopilot::Settings replace_settings(SettingsState& state, autopilot::Settings next);
    friend class SettingsWatcher;

    void arm_watcher(std::uint64_t seen, std::shared_ptr<core::detail::Waker> waker);
    bool disarm_watcher(const core::detail::Waker& waker);

    const std::filesystem::path path_;
    mutable std::shared_mutex tree_mutex_;
    autopilot::Settings current_;
    std::atomic<std::uint64_t> version_{0};
    std::mutex watch_mutex_;
    std::vector<std::shared_ptr<core::detail::Waker>> waiting_;
    std::unique_ptr<core::AsyncMutex> replacing_;
    struct NotedChange {
        JsonValue before;
        JsonValue after;
        bool told = false;
    };
    mutable std::mutex changes_mutex_;
    mutable std::deque<NotedChange> changes_;
    mutable std::mutex services_mutex_;
    SettingsValidator validate_;
    std::shared_ptr<Autostart> autostart_;
    AccountCurrency account_currency_;
};

// A full copy of the current tree, owned by the caller. Never fails, never waits for more
// than the copy.
autopilot::Settings snapshot_settings(const SettingsState& state);
// Swaps `next` in, advances the version, then wakes every watcher; returns the old tree.
// Validates, writes and announces nothing: that is the replacement sequence's work.
autopilot::Settings replace_settings(SettingsState& state, autopilot::Settings next);

// Follows the replacements of one state. It starts at the current version, so it sees only
// replacements made after it was created. The state must outlive it.
class SettingsWatcher {
  public:
    explicit SettingsWatcher(SettingsState& state);

    // Returns once the tree has been replaced since the version last seen (at once when
    // that has already happened) and takes the new version as seen. Several replacements
    // before the wait wake it once. A cancelled wait throws operation_aborted.
    Task<void> changed();
    bool has_changed() const { return state_->version() != seen_; }

  private:
    SettingsState* state_;
    std::uint64_t seen_;
};

// The compact JSON value of a tree: the payload of "settings-updated" and the result of
// both commands.
JsonValue settings_json(const autopilot::Settings& settings);

// Writes the pretty text of the tree to "settings.json" through its temporary twin and a
// rename; until the rename the earlier file stays whole. Failures are "internal" with the
// failure's own text.
core::Result<void> save_settings_file(const std::filesystem::path& path,
                                      const autopilot::Settings& settings);

// The replacement sequence of every replacer but settings_save (the server link's copy,
// the account currency, the lot bindings, the wallet commands): under the replacement lock,
// validate `next`, write the file, swap a copy in and send "settings-updated". Returns the
// stored tree; a refusal or a failure leaves file, store and interface untouched.
Task<core::Result<autopilot::Settings>> replace_settings_and_announce(SettingsState& state,
                                                                      EventSink& events,
                                                                      autopilot::Settings next);
// The same on a copy of the current tree changed by `change`, with the copy taken under
// the lock, so concurrent read-modify-write replacers cannot lose each other's change.
// Never call either while holding the replacement lock.
Task<core::Result<autopilot::Settings>> update_settings_and_announce(
    SettingsState& state, EventSink& events, std::function<void(autopilot::Settings&)> change);

// `settings_get`: the current tree with "autostart" showing whether the autostart entry
// is enabled now (the stored flag when that cannot be told).
autopilot::Settings settings_get(const SettingsState& state);
// `settings_save` after its argument was read: the account currency into empty codes,
// validation, the autostart entry, the second validation, then the replacement sequence.
// "settings-updated" goes out before the result comes back; both carry the saved tree.
Task<core::Result<autopilot::Settings>> save_received_settings(SettingsState& state,
                                                               EventSink& events,
                                                               autopilot::Settings received);
// The same, answered as the command sends it.
Task<CommandResult> settings_save(SettingsState& state, EventSink& events,
                                  autopilot::Settings received);

// The set-up step's settings: reads "settings.json" at `path`, validated and normalised.
// A missing file gives the defaults; a file that cannot be read, parsed or validated is
// moved aside as "settings.json.bad" and the seller is told that the defaults apply.
// Nothing is written. Manages the state and lends the general switches to the
// notifications (ShellSeams::general_flag).
std::shared_ptr<SettingsState> setup_settings(AppContext& app, const std::filesystem::path& path);

// `settings_get` and `settings_save`.
void register_settings_commands(CommandTable& table);

}  // namespace zl::app

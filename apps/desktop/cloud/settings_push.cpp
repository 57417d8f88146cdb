/*
 * Keeps the server's copy of the settings in step with the local ones. push_cloud_settings
 * compares a snapshot with the copy kept in CloudState::Link, posts it when the two differ and
 * then remembers what it sent. push_on_settings_change repeats this after each local change, and
 * other callers may push as well, so the push lock lets one run at a time.
 */
#include "desktop/cloud/settings_push.hpp"

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "core/async_mutex.hpp"
#include "core/runtime.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {

namespace {

constexpr std::string_view cloud_sync_topic = "cloud-sync";
constexpr std::string_view settings_upload_failed_text =
    "Не удалось передать настройки на сервер: ";

}  // namespace

// The same form is both compared and sent, so switching only autostart never causes an upload.
autopilot::Settings settings_for_upload(const autopilot::Settings& settings) {
    autopilot::Settings copy = autopilot::settings_clone(settings);
    copy.general.autostart = false;
    return copy;
}

namespace {

// The interface re-reads the status while the server takes the new settings in.
Task<void> signal_after_push(AppContext& app) {
    // These are offsets from the start, not gaps: the sleeps come out as 1.5, 1.5, 2, 3 and 4
    // seconds.
    static constexpr std::array<std::chrono::milliseconds, 5> marks = {
        std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
        std::chrono::milliseconds(5000), std::chrono::milliseconds(8000),
        std::chrono::milliseconds(12000)};
    std::chrono::milliseconds elapsed{0};
    for (const auto mark : marks) {
        co_await core::sleep_for(app.clock(), mark - elapsed);
        elapsed = mark;
        emit_signal(app.events(), "automation-status");
        emit_signal(app.events(), "checker-status");
    }
}

}  // namespace

Task<void> push_cloud_settings(AppContext& app) {
    auto state = cloud_state_of(app);
    auto settings = app.states().get<SettingsState>();
    if (!state || !settings) co_return;
    // Held across the request. A second caller waits here, then compares against what the first
    // one sent.
    auto guard = co_await state->push_lock().lock();
    // After a reset the server's copy is the seller's real one: nothing goes up until the
    // first overview has brought it back.
    if (state->settings_reset.load()) co_return;
    autopilot::Settings current = settings_for_upload(snapshot_settings(*settings));
    const bool same = state->with_link([&](CloudState::Link& link) {
        // Before the first upload there is nothing to compare with, so the settings go up.
        return link.uploaded && autopilot::settings_equal(*link.uploaded, current);
    });
    if (same) co_return;
    JsonValue body = JsonValue::object();
    body["settings"] = JsonValue(autopilot::write_settings_value(current));
    auto sent = co_await server_request(app, core::HttpMethod::Post, "/api/v1/cloud/settings",
                                        std::move(body));
    auto journal = app.states().get<Automation>();
    if (!sent) {
        // The seller learns once per kind of failure; the next round tries again.
        const std::string text = std::string(settings_upload_failed_text) + sent.error().message;
        if (journal && journal->note_failure(cloud_sync_topic, text)) {
            record_journal_entry(app, JournalArea::Online, JournalLevel::Warn, text);
        }
        // link.uploaded keeps its old value, so the next push still sees a difference.
        co_return;
    }
    if (journal) journal->clear_failure(cloud_sync_topic);
    // Remembers what was sent, not the settings as they are now; a change made during the request
    // still counts as new.
    state->with_link([&](CloudState::Link& link) { link.uploaded = std::move(current); });
    // Spawned rather than awaited, so the push lock is not held for the 12 seconds of signals.
    if (app.runtime()) core::spawn(*app.runtime(), signal_after_push(app));
}

Task<void> push_on_settings_change(AppContext& app) {
    auto settings = app.states().get<SettingsState>();
    if (!settings) co_return;
    SettingsWatcher watcher(*settings);
    for (;;) {
        co_await watcher.changed();
        co_await push_cloud_settings(app);
    }
}

}  // namespace zl::app

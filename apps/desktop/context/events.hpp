#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/throttle.hpp"
#include "desktop/context/events_sink.hpp"

namespace zl::app {

// Which windows hear an event.
enum class EventTarget { All, Main, Tray };

struct EventSpec {
    std::string_view name;
    EventTarget target;
};

// Every event the interface listens to, with its fixed target.
inline constexpr std::array<EventSpec, 26> event_table = {{
    {"automation-entry", EventTarget::All},   {"notice-added", EventTarget::All},
    {"update-status", EventTarget::All},      {"update-progress", EventTarget::All},
    {"tray-opened", EventTarget::Tray},       {"navigate", EventTarget::Main},
    {"invite-link", EventTarget::All},        {"settings-updated", EventTarget::All},
    {"egress-changed", EventTarget::All},     {"cloud-changed", EventTarget::All},
    {"counters-updated", EventTarget::All},   {"automation-status", EventTarget::All},
    {"automation-journal", EventTarget::All}, {"checker-status", EventTarget::All},
    {"orders-updated", EventTarget::All},     {"ledger-changed", EventTarget::All},
    {"lots-wait", EventTarget::All},          {"lots-section", EventTarget::All},
    {"lots-partial", EventTarget::All},       {"lots-progress", EventTarget::All},
    {"lots-create-item", EventTarget::All},   {"lots-bulk-item", EventTarget::All},
    {"finance-partial", EventTarget::All},    {"finance-progress", EventTarget::All},
    {"fragment-login", EventTarget::All},     {"accounts-item", EventTarget::All},
}};

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view tray_window_label = "tray";

const EventSpec* find_event(std::string_view name);
// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// The receiving end of one window (a web view, a browser-mode socket). Called with the
// hub's registry locked, so it must only queue the message, never wait.
class EventListener {
  public:
    virtual ~EventListener() = default;
    virtual void deliver(std::string_view name, const std::string& payload_json) = 0;
};

// The program's event bridge: serialises each payload once and hands it to every
// attached window whose label the event targets. Safe from any thread; failures
// (bad name, unserialisable payload, a listener that throws) are dropped.
class EventHub final : public EventSink {
  public:
    using ListenerId = std::uint64_t;

    ListenerId attach(std::string label, std::shared_ptr<EventListener> listener);
    void detach(ListenerId id);
    std::size_t listener_count() const;

    // Events with a fixed window ("navigate", "tray-opened") go only there.
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
    void emit_to(std::string_view label, std::string_view name,
                 const nlohmann::ordered_json& payload) override;
    // A payload already written as compact JSON text, for large ones written once.
    void emit_text(std::string_view name, const std::string& payload_json);

  private:
    void deliver(std::optional<std::string_view> label, std::string_view name,
                 const nlohmann::ordered_json& payload);
    void deliver_text(std::optional<std::string_view> label, std::string_view name,
                      const std::string& text);
    std::optional<std::string_view> target_label(std::string_view name) const;

    struct Attached {
        ListenerId id;
        std::string label;
        std::shared_ptr<EventListener> listener;
    };
    mutable std::mutex mutex_;
    ListenerId next_id_ = 1;
    std::vector<Attached> listeners_;
};

inline constexpr std::chrono::milliseconds update_progress_interval{120};
inline constexpr std::chrono::milliseconds finance_partial_interval{500};

// An emitter of one progress event that fires very often.
class ThrottledEmitter {
  public:
    ThrottledEmitter(EventSink& sink, const core::Clock& clock, std::string name,
                     core::Clock::Duration interval)
        : sink_(sink), name_(std::move(name)), throttle_(clock, interval) {}

    // Emits unless the last emission is younger than the interval; `always` is for a
    // final report that must not be lost. True when the event went out.
    bool emit(const nlohmann::ordered_json& payload, bool always = false);

  private:
    EventSink& sink_;
    std::string name_;
    core::Throttle throttle_;
};

// "update-progress": bytes received, bytes expected (unknown yet: null), finished.
struct UpdateProgress {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    bool done = false;
};
nlohmann::ordered_json update_progress_json(const UpdateProgress& progress);

class UpdateProgressEmitter {
  public:
    UpdateProgressEmitter(EventSink& sink, const core::Clock& clock)
        : emitter_(sink, clock, "update-progress", update_progress_interval) {}
    // The finished report always goes out.
    bool emit(const UpdateProgress& progress) {
        return emitter_.emit(update_progress_json(progress), progress.done);
    }

  private:
    ThrottledEmitter emitter_;
};

class FinancePartialEmitter {
  public:
    FinancePartialEmitter(EventSink& sink, const core::Clock& clock)
        : emitter_(sink, clock, "finance-partial", finance_partial_interval) {}
    bool emit(const nlohmann::ordered_json& payload, bool always = false) {
        return emitter_.emit(payload, always);
    }

  private:
    ThrottledEmitter emitter_;
};

// Typed emitters of events whose payload is not a record of its own.
void emit_signal(EventSink& sink, std::string_view name);
void emit_lots_wait(EventSink& sink, std::uint64_t seconds);
void emit_fragment_login(EventSink& sink, bool telegram, bool wallet);
void emit_settings_updated(EventSink& sink, const nlohmann::ordered_json& settings);
void emit_cloud_changed(EventSink& sink, const nlohmann::ordered_json& status);

}  // namespace zl::app

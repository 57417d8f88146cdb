/*
 * Carries events from any thread to the attached windows. An emission first gets its target label
 * from the event table or the caller, then has its name checked and its payload turned into text,
 * and is last handed to the matching listeners under the registry lock. The throttled emitter and
 * the typed helpers sit in front of any EventSink and only shape or hold back what reaches it.
 */
#include "desktop/context/events.hpp"

#include <algorithm>

namespace zl::app {

// The pointer leads into the constant table and stays valid; null means the name is not listed.
const EventSpec* find_event(std::string_view name) {
    for (const EventSpec& spec : event_table) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

// Ids count up from 1 and are not reused, so detaching an old id cannot remove a later listener.
EventHub::ListenerId EventHub::attach(std::string label, std::shared_ptr<EventListener> listener) {
    std::lock_guard lock(mutex_);
    const ListenerId id = next_id_++;
    listeners_.push_back(Attached{id, std::move(label), std::move(listener)});
    return id;
}

// Waits for a delivery in progress, since both take mutex_. For the same reason a listener must
// not call this from its own deliver().
void EventHub::detach(ListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Attached& a) { return a.id == id; });
}

std::size_t EventHub::listener_count() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

// No label means every window, which covers both events marked All and names missing from the
// table. "navigate" gives "main".
std::optional<std::string_view> EventHub::target_label(std::string_view name) const {
    const EventSpec* spec = find_event(name);
    if (spec != nullptr && spec->target == EventTarget::Main) return main_window_label;
    if (spec != nullptr && spec->target == EventTarget::Tray) return tray_window_label;
    return std::nullopt;
}

void EventHub::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    deliver(target_label(name), name, payload);
}

// The caller's label is used as given; the event's fixed target is not consulted.
void EventHub::emit_to(std::string_view label, std::string_view name,
                       const nlohmann::ordered_json& payload) {
    deliver(label, name, payload);
}

// The text is passed on without being parsed, so the caller answers for its being valid JSON.
void EventHub::emit_text(std::string_view name, const std::string& payload_json) {
    if (!is_valid_event_name(name)) return;
    deliver_text(target_label(name), name, payload_json);
}

void EventHub::deliver(std::optional<std::string_view> label, std::string_view name,
                       const nlohmann::ordered_json& payload) {
    if (!is_valid_event_name(name)) return;
    std::string text;
    try {
        text = payload.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // e.g. a text that is not UTF-8
    }
    deliver_text(label, name, text);
}

void EventHub::deliver_text(std::optional<std::string_view> label, std::string_view name,
                            const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Attached& a : listeners_) {
        // Several listeners may share a label, and each of them gets the event.
        if (label && a.label != *label) continue;
        try {
            a.listener->deliver(name, text);
        } catch (...) {
            // A window that cannot take the event simply misses it.
        }
    }
}

bool ThrottledEmitter::emit(const nlohmann::ordered_json& payload, bool always) {
    // allow() stands first so that the throttle is asked even for an `always` report; with the
    // operands swapped, such a report would bypass it.
    if (!throttle_.allow() && !always) return false;
    sink_.emit(name_, payload);
    return true;
}

nlohmann::ordered_json update_progress_json(const UpdateProgress& progress) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["downloaded"] = progress.downloaded;
    // Null is kept for an unknown size; a known size of 0 is written as 0.
    out["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nullptr;
    out["done"] = progress.done;
    return out;
}

void emit_signal(EventSink& sink, std::string_view name) {
    // A signal has no data, so EventHub listeners receive the text "null".
    sink.emit(name, nullptr);
}

void emit_lots_wait(EventSink& sink, std::uint64_t seconds) {
    sink.emit("lots-wait", seconds);
}

void emit_fragment_login(EventSink& sink, bool telegram, bool wallet) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["telegram"] = telegram;
    payload["wallet"] = wallet;
    sink.emit("fragment-login", payload);
}

void emit_settings_updated(EventSink& sink, const nlohmann::ordered_json& settings) {
    sink.emit("settings-updated", settings);
}

void emit_cloud_changed(EventSink& sink, const nlohmann::ordered_json& status) {
    sink.emit("cloud-changed", status);
}

}  // namespace zl::app

#pragma once

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/managed_states.hpp"

namespace zl::app {

class EventSink;

// A refusal of the command bridge itself (unknown command, bad argument, missing state).
// It reaches the page as a bare JSON string, not as an AppError object.
class BridgeRefusal : public std::exception {
  public:
    explicit BridgeRefusal(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// The bridge's refusal texts.
std::string not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view param, std::string_view command);

// Why `value` is not of `type`, e.g. "invalid type: string, expected u64"; empty when it
// fits. Names kinds and types only: the value itself (a password, a wallet phrase) is never
// quoted.
std::string argument_mismatch(const JsonValue& value, ArgType type);

struct IpcHeader {
    std::string name;
    std::string value;
};

// The arguments of one call: a JSON value (normally an object) or the raw bytes of a file.
struct CallBody {
    bool bytes = false;
    JsonValue json;   // when !bytes
    std::string raw;  // when bytes
    // The arguments that hold a key given twice: the value kept the later one.
    std::vector<core::JsonRepeatedKey> repeats;
};

inline constexpr std::size_t max_image_bytes = 20 * 1024 * 1024;

// The checks `lots_upload_image` makes before its own work, each failing with "invalid".
std::optional<core::AppError> check_image_upload(bool bytes_body, std::string_view data,
                                                 const std::vector<IpcHeader>& headers);

// Case-insensitive header lookup.
std::optional<std::string_view> find_header(const std::vector<IpcHeader>& headers,
                                            std::string_view name);

// What a handler sees of its call. Readers take camelCase keys; a missing or ill-typed
// argument throws BridgeRefusal, which the dispatcher sends as the refusal text. The
// dispatcher has already checked the arguments and states of the command's table row, so
// for those the readers cannot fail.
class CommandContext {
  public:
    CommandContext(std::string command, const CommandSpec* spec, CallBody body,
                   std::vector<IpcHeader> headers, std::string window, ManagedStates& states,
                   EventSink& events);

    const std::string& command() const { return command_; }
    // Null for a framework function.
    const CommandSpec* spec() const { return spec_; }
    // Label of the calling window ("main" or "tray").
    const std::string& window() const { return window_; }
    EventSink& events() const { return *events_; }
    ManagedStates& managed_states() const { return *states_; }

    std::string text(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    double f64(std::string_view key) const;
    std::optional<double> opt_f64(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> opt_boolean(std::string_view key) const;
    // Present (it may be null); the command reads its own record from it.
    const JsonValue& json(std::string_view key) const;
    // As json(), for an argument the command reads as a typed record: a key given twice
    // anywhere in it refuses the call, as the record reader refuses it in a record's text.
    const JsonValue& record(std::string_view key) const;
    // Null when the key is missing or holds null.
    const JsonValue* opt_json(std::string_view key) const;

    bool has_bytes() const { return body_.bytes; }
    // The call's arguments as sent; null for a raw body.
    const JsonValue& arguments() const { return body_.json; }
    // The raw body; empty for a JSON call.
    const std::string& bytes() const { return body_.raw; }
    const std::vector<IpcHeader>& headers() const { return headers_; }
    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers_, name);
    }

    // Refuses the call with the invalid-args text, for a record that does not accept the
    // JSON value under `key`. `inner` must not quote the value.
    [[noreturn]] void refuse_arg(std::string_view key, std::string_view inner) const;

    // The managed state of type T; refuses with the "state not managed" text when absent.
    template <ManagedState T>
    T& state() const {
        auto held = states_->get<T>();
        if (!held)
            throw BridgeRefusal(state_not_managed_text(state_param(T::state_name), command_));
        return *held;  // the registry keeps every state until exit
    }
    // Null when absent: for states that their subsystem creates on first use.
    template <ManagedState T>
    std::shared_ptr<T> try_state() const {
        return states_->get<T>();
    }

    // The first refusal among the table row's arguments and states, in row order.
    std::optional<std::string> check_row() const;

  private:
    const JsonValue* lookup(std::string_view key) const;
    const JsonValue& require(std::string_view key, ArgType type) const;
    const JsonValue* optional(std::string_view key, ArgType type) const;
    std::string_view state_param(std::string_view state_name) const;

    std::string command_;
    const CommandSpec* spec_;
    CallBody body_;
    std::vector<IpcHeader> headers_;
    std::string window_;
    ManagedStates* states_;
    EventSink* events_;
};

}  // namespace zl::app

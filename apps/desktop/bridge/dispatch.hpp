#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class EventSink;
class ManagedStates;
struct PermissionTables;

// A call's body as the command sees it, or the bridge's refusal text when its JSON does not
// parse.
using PreparedBody = std::variant<CallBody, std::string>;

// One call from a page, as either transport (the window's ipc:// scheme or the browser
// mode's HTTP bridge) receives it.
struct IpcCall {
    std::string command;
    // JSON text of the arguments object, or a file's bytes when the "Content-Type" header is
    // "application/octet-stream". An empty JSON body counts as {}.
    std::string body;
    std::vector<IpcHeader> headers;
    std::string window;   // label of the calling window
    std::string webview;  // label of the calling web view; empty: the window's
    std::string origin;   // origin of the calling page
    // The body already read by the transport (prepare_call_body), so a large one is parsed
    // away from the thread that delivers light commands; `body` is then ignored.
    std::optional<PreparedBody> prepared;
};

// Reads the call's body (JSON text, or bytes by its headers); the body is moved out.
PreparedBody prepare_call_body(IpcCall& call);

// Called exactly once per call. resolved: the call resolves with `value`; otherwise it
// rejects with `value`, an AppError object or, for refusals of the bridge itself, a JSON
// string. Called on the dispatching thread for light commands and refusals, on a worker
// thread for tasks.
using ReplyFn = std::function<void(bool resolved, JsonValue value)>;

struct DispatchOptions {
    // Origins of the program's own pages ("app://localhost", "http://127.0.0.1:PORT").
    std::vector<std::string> own_origins;
};

// The single entry of both transports: permission check, lookup, argument and state
// checks, then the command at once (light) or as a task on `tasks`. The referenced table,
// permissions, states and sink must outlive every task started here.
class Dispatcher {
  public:
    Dispatcher(const CommandTable& table, const PermissionTables& permissions,
               ManagedStates& states, EventSink& events, const boost::asio::any_io_executor& tasks,
               DispatchOptions options);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void dispatch(IpcCall call, ReplyFn reply) const;
    // The row of a command of the table; null for any other name.
    const CommandSpec* find_spec(std::string_view name) const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// Adds an argument's value to a call's place among the calls under way (null when absent).
void append_once_value(std::string& key, const JsonValue* value);

// True when the headers mark a bytes body ("Content-Type: application/octet-stream").
bool is_bytes_body(const std::vector<IpcHeader>& headers);

}  // namespace zl::app

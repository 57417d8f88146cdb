#include "desktop/bridge/dispatch.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/app_error.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/context/managed_states.hpp"

namespace zl::app {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool header_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The refusal of the first text argument longer than its declared bound; after the row's
// own checks, before the command runs.
std::optional<core::AppError> text_bound_error(const CommandContext& context) {
    if (context.has_bytes() || !context.spec()) return std::nullopt;
    for (const auto& arg : context.spec()->args()) {
        if (arg.max_chars == 0) continue;
        const JsonValue* value = context.opt_json(arg.key);
        if (!value || !value->is_string() ||
            core::scalar_count(value->get_ref<const std::string&>()) <= arg.max_chars) {
            continue;
        }
        return core::make_app_error(core::ErrorKind::Invalid,
                                    std::string(arg.too_long) + ": не больше " +
                                        std::to_string(arg.max_chars) + " символов");
    }
    return std::nullopt;
}

// What a failure of nlohmann's parser (inside a command) may say: its own texts quote the
// input they stopped at, which may hold a password.
std::string json_failure_text(const JsonValue::exception& error) {
    if (const auto* parse = dynamic_cast<const JsonValue::parse_error*>(&error)) {
        return "syntax error at byte " + std::to_string(parse->byte);
    }
    if (error.id == 406) return "number out of range";
    return error.what();
}

}  // namespace

PreparedBody prepare_call_body(IpcCall& call) {
    CallBody body;
    if (is_bytes_body(call.headers)) {
        body.bytes = true;
        body.raw = std::move(call.body);
        return body;
    }
    if (call.body.empty()) {
        body.json = JsonValue::object();
        return body;
    }
    auto parsed = core::parse_json_arguments(call.body, body.repeats);
    if (!parsed) {
        return "invalid args for command `" + call.command + "`: the body is not JSON (" +
               parsed.error().message() + ")";
    }
    body.json = std::move(parsed).value();
    return body;
}

namespace {

core::AppError internal_error_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const JsonValue::exception& error) {
        return core::make_internal_error_from_string(json_failure_text(error));
    } catch (const std::exception& error) {
        return core::make_internal_error_from_str(error.what());
    } catch (...) {
        return core::make_internal_error_from_str("Внутренняя ошибка");
    }
}

// Holds the reply so it is used once, whatever the command does.
class Replier {
  public:
    explicit Replier(ReplyFn reply) : reply_(std::move(reply)) {}

    void send(bool resolved, JsonValue value) {
        if (!reply_) return;
        ReplyFn reply = std::move(reply_);
        reply_ = nullptr;
        try {
            reply(resolved, std::move(value));
        } catch (...) {
            // A transport that cannot deliver has nobody left to tell.
        }
    }
    void refuse(const std::string& text) { send(false, JsonValue(text)); }
    void finish(CommandResult result) {
        if (result.ok()) {
            send(true, std::move(result).value());
        } else {
            send(false, core::ipc_error_serialize(result.error()));
        }
    }
    void fail(std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BridgeRefusal& refusal) {
            refuse(refusal.text());
        } catch (...) {
            send(false, core::ipc_error_serialize(internal_error_of(std::current_exception())));
        }
    }

  private:
    ReplyFn reply_;
};

constexpr std::string_view already_running_text =
    "Это уже выполняется: дождитесь ответа на первый запрос";

}  // namespace

void append_once_value(std::string& key, const JsonValue* value) {
    key += '\n';
    key += value ? core::dump_json_compact(*value) : std::string("null");
}

namespace {

// The place of a call among those under way: its name and the values of the arguments the
// command reads, so a member it ignores makes no other call. None for a call that may run
// beside itself.
std::optional<std::string> once_key(const CommandSpec& spec, const CommandContext& context) {
    if (spec.once_key) return spec.once_key(context);
    if (!spec.writes) return std::nullopt;
    std::string key(spec.name);
    for (const auto& arg : spec.args()) append_once_value(key, context.opt_json(arg.key));
    return key;
}

// The calls of those commands under way, by name and arguments.
struct CallsUnderWay {
    std::mutex mutex;
    std::set<std::string, std::less<>> keys;
};

// Holds one call's place among them while it lives; empty when the same call was under
// way already.
class CallTurn {
  public:
    CallTurn(std::shared_ptr<CallsUnderWay> calls, std::string key) {
        std::lock_guard lock(calls->mutex);
        if (calls->keys.insert(key).second) {
            calls_ = std::move(calls);
            key_ = std::move(key);
        }
    }
    ~CallTurn() {
        if (!calls_) return;
        std::lock_guard lock(calls_->mutex);
        calls_->keys.erase(key_);
    }
    CallTurn(const CallTurn&) = delete;
    CallTurn& operator=(const CallTurn&) = delete;
    bool held() const { return calls_ != nullptr; }

  private:
    std::shared_ptr<CallsUnderWay> calls_;
    std::string key_;
};

}  // namespace

struct Dispatcher::Impl {
    const CommandTable& table;
    const PermissionTables& permissions;
    ManagedStates& states;
    EventSink& events;
    boost::asio::any_io_executor tasks;
    DispatchOptions options;
    std::shared_ptr<CallsUnderWay> under_way = std::make_shared<CallsUnderWay>();

    bool own_origin(const std::string& origin) const {
        return std::find(options.own_origins.begin(), options.own_origins.end(), origin) !=
               options.own_origins.end();
    }

    // Builds the command's context and checks its table row; empty when the call has been
    // answered already.
    std::optional<CommandContext> prepare(const CommandTable::Entry& entry, IpcCall& call,
                                          Replier& replier) const {
        auto body = call.prepared ? std::move(*call.prepared) : prepare_call_body(call);
        if (auto* refusal = std::get_if<std::string>(&body)) {
            replier.refuse(*refusal);
            return std::nullopt;
        }
        std::optional<CommandContext> context;
        context.emplace(std::move(call.command), entry.spec, std::move(std::get<CallBody>(body)),
                        std::move(call.headers), std::move(call.window), states, events);
        if (auto refusal = context->check_row()) {
            replier.refuse(*refusal);
            return std::nullopt;
        }
        if (auto too_long = text_bound_error(*context)) {
            replier.finish(std::move(*too_long));
            return std::nullopt;
        }
        if (entry.spec && entry.spec->raw_body) {
            if (auto error = check_image_upload(context->has_bytes(), context->bytes(),
                                                context->headers())) {
                replier.finish(std::move(*error));
                return std::nullopt;
            }
        }
        return context;
    }
};

namespace {

Task<void> run_task(std::shared_ptr<const Dispatcher::Impl> impl, CommandTable::Entry entry,
                    IpcCall call, ReplyFn reply) {
    Replier replier(std::move(reply));
    std::exception_ptr failure;
    try {
        auto context = impl->prepare(entry, call, replier);
        if (!context) co_return;
        std::optional<CallTurn> turn;
        if (auto key = entry.spec ? once_key(*entry.spec, *context) : std::nullopt) {
            turn.emplace(impl->under_way, std::move(*key));
            if (!turn->held()) {
                replier.finish(
                    core::make_app_error_from_str(core::ErrorKind::Conflict, already_running_text));
                co_return;
            }
        }
        CommandResult result = co_await (*entry.task)(*context);
        // The place goes back before the answer: a page may send the same call again the
        // moment it has the answer, and that is a new press.
        turn.reset();
        replier.finish(std::move(result));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    replier.fail(failure);
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, const PermissionTables& permissions,
                       ManagedStates& states, EventSink& events,
                       const boost::asio::any_io_executor& tasks, DispatchOptions options)
    : impl_(std::make_shared<Impl>(
          Impl{table, permissions, states, events, tasks, std::move(options)})) {}

Dispatcher::~Dispatcher() = default;

const CommandSpec* Dispatcher::find_spec(std::string_view name) const {
    return impl_->table.find_spec(name);
}

void Dispatcher::dispatch(IpcCall call, ReplyFn reply) const {
    const std::string& webview = call.webview.empty() ? call.window : call.webview;
    if (!check_command_access(impl_->permissions, call.command, call.window, webview,
                              impl_->own_origin(call.origin))) {
        Replier(std::move(reply)).refuse(acl_refusal_text(call.command));
        return;
    }
    const CommandTable::Entry entry = impl_->table.find(call.command);
    if (entry.task) {
        // The task reads the body and the arguments itself: the calling thread only hands
        // the call over.
        boost::asio::co_spawn(impl_->tasks,
                              run_task(impl_, entry, std::move(call), std::move(reply)),
                              boost::asio::detached);
        return;
    }
    Replier replier(std::move(reply));
    if (!entry.light) {
        replier.refuse(not_found_text(call.command));
        return;
    }
    try {
        auto context = impl_->prepare(entry, call, replier);
        if (!context) return;
        replier.finish((*entry.light)(*context));
    } catch (...) {
        replier.fail(std::current_exception());
    }
}

bool is_bytes_body(const std::vector<IpcHeader>& headers) {
    auto type = find_header(headers, "content-type");
    if (!type) return false;
    std::string_view media = *type;
    media = trim(media.substr(0, media.find(';')));
    return header_iequal(media, "application/octet-stream");
}

}  // namespace zl::app

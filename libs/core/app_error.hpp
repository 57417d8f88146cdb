#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace zl::core {

// The closed list of error kinds the interface understands.
enum class ErrorKind {
    Invalid,
    Internal,
    Rejected,
    Network,
    Unauthorized,
    Storage,
    Forbidden,
    Cancelled,
    Banned,
    Proxy,
    Limit,
    Update,
    Unavailable,
    Timeout,
    Handed,
    InvalidKey,
    Revoked,
    Parse,
    Conflict,
    Offline,
};

inline constexpr int error_kind_count = 20;

// The kind's fixed word ("invalid", "invalid_key", ...).
std::string_view error_kind_word(ErrorKind kind);
// The kind for a word, e.g. when a server's answer names one; false when unknown.
bool error_kind_from_word(std::string_view word, ErrorKind& out);

// The one error value of every command: a fixed kind and a Russian sentence.
struct AppError {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;

    std::string_view kind_word() const { return error_kind_word(kind); }
    bool operator==(const AppError&) const = default;
};

// General constructors upper-case the first character of the message.
AppError make_app_error(ErrorKind kind, std::string message);
AppError make_app_error_from_str(ErrorKind kind, std::string_view message);
AppError make_internal_error_from_string(std::string message);
AppError make_internal_error_from_str(std::string_view message);
// A failure of the desktop/windowing layer.
AppError wrap_display_error(std::string_view text);
// A failure of the credential store: "storage" with the store prefix.
AppError wrap_credential_error(std::string_view store_text);
// A JSON read/write failure: "internal", upper-cased or kept as it is.
AppError wrap_json_error(std::string_view json_error_text);
AppError wrap_json_error_value(std::string_view json_error_text);
// Any AppError made without changing the text.
inline AppError make_app_error_kept(ErrorKind kind, std::string message) {
    return AppError{kind, std::move(message)};
}

// The prefix of every credential-store failure shown to the seller. The Linux build
// names the store the seller actually has.
inline constexpr std::string_view credential_store_prefix = "Хранилище учётных данных системы: ";

// {"kind": ..., "message": ...} with "kind" first.
nlohmann::ordered_json ipc_error_serialize(const AppError& error);

}  // namespace zl::core

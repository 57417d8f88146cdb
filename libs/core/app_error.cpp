/*
 * Builds AppError values and converts error kinds to words and back. Most builders end in one of
 * two constructors that upper-case the first character, while wrap_json_error_value keeps its text
 * untouched. One word table, indexed by the enum's numeric value, serves both directions of the
 * conversion and the serialized form.
 */
#include "core/app_error.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace zl::core {
namespace {

// Must stay in the order of ErrorKind: InvalidKey has the value 15, and entry 15 is "invalid_key".
// A missing word would still compile and leave an empty view at the end.
constexpr std::array<std::string_view, error_kind_count> kind_words = {
    "invalid",   "internal",    "rejected", "network", "unauthorized", "storage",     "forbidden",
    "cancelled", "banned",      "proxy",    "limit",   "update",       "unavailable", "timeout",
    "handed",    "invalid_key", "revoked",  "parse",   "conflict",     "offline",
};

}  // namespace

std::string_view error_kind_word(ErrorKind kind) {
    return kind_words[static_cast<std::size_t>(kind)];
}

// Compares exactly, including case. When the word is unknown, out keeps its previous value.
bool error_kind_from_word(std::string_view word, ErrorKind& out) {
    for (std::size_t i = 0; i < kind_words.size(); ++i) {
        if (kind_words[i] == word) {
            out = static_cast<ErrorKind>(i);
            return true;
        }
    }
    return false;
}

AppError make_app_error(ErrorKind kind, std::string message) {
    return AppError{kind, upper_first(message)};
}

AppError make_app_error_from_str(ErrorKind kind, std::string_view message) {
    return AppError{kind, upper_first(message)};
}

AppError make_internal_error_from_string(std::string message) {
    return make_app_error(ErrorKind::Internal, std::move(message));
}

AppError make_internal_error_from_str(std::string_view message) {
    return make_app_error_from_str(ErrorKind::Internal, message);
}

AppError wrap_display_error(std::string_view text) {
    return make_app_error_from_str(ErrorKind::Internal, text);
}

AppError wrap_credential_error(std::string_view store_text) {
    // The prefix goes first, so the upper-casing in make_app_error acts on it and the store's own
    // text keeps its case.
    std::string message(credential_store_prefix);
    message += store_text;
    return make_app_error(ErrorKind::Storage, std::move(message));
}

AppError wrap_json_error(std::string_view json_error_text) {
    return make_app_error_from_str(ErrorKind::Internal, json_error_text);
}

AppError wrap_json_error_value(std::string_view json_error_text) {
    return AppError{ErrorKind::Internal, std::string(json_error_text)};
}

nlohmann::ordered_json ipc_error_serialize(const AppError& error) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = std::string(error.kind_word());
    object["message"] = error.message;
    return object;
}

}  // namespace zl::core

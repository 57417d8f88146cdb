/*
 * Reads and checks the arguments of one bridge call and words the refusal when one does not fit. A
 * typed reader asks require() or optional() for its key; these fetch the value through lookup(),
 * hand it to argument_mismatch() and throw BridgeRefusal when that returns a non-empty text.
 * check_row() runs the same two functions over the command's table row and turns the first refusal
 * into a returned string, so checking and reading follow one set of rules. An image upload takes
 * another path: check_image_upload() judges the raw bytes and the type header and answers with an
 * AppError.
 */
#include "desktop/bridge/command_args.hpp"

#include <cmath>
#include <limits>

#include "core/text.hpp"

namespace zl::app {

namespace {

// The sizes are summed first so that the appends need at most one allocation. A fold over + has no
// value for an empty pack, so at least one part must be given, and each must convert to a
// string_view: numbers have to be turned into text beforehand.
template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    out.reserve((std::string_view(parts).size() + ...));
    (out.append(std::string_view(parts)), ...);
    return out;
}

std::string_view expected_name(ArgType type) {
    switch (type) {
        case ArgType::Text:
            return "a string";
        case ArgType::U64:
            return "u64";
        case ArgType::U32:
            return "u32";
        case ArgType::I64:
            return "i64";
        case ArgType::F64:
            return "f64";
        case ArgType::Bool:
            return "a boolean";
        case ArgType::Json:
            break;
    }
    // Json ends up here, but argument_mismatch accepts any value for it, so these words do not
    // appear in its refusals.
    return "any value";
}

std::string invalid_type(const JsonValue& value, ArgType type) {
    return concat("invalid type: ", json_kind_word(value), ", expected ", expected_name(type));
}

// For a value of the right kind whose number does not fit: -5 read as U64 gives "invalid value:
// negative integer, expected u64".
std::string invalid_value(std::string_view what, ArgType type) {
    return concat("invalid value: ", what, ", expected ", expected_name(type));
}

// Folds only A-Z, independent of the locale; bytes outside ASCII must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string not_found_text(std::string_view name) {
    // A name the page made up is quoted only in part, as any other outside value.
    return concat("Command ", core::quote_excerpt(name), " not found");
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner) {
    return concat("invalid args `", key, "` for command `", command, "`: ", inner);
}

// The command and key appear twice, once in the outer frame and once in the inner reason: "invalid
// args `values` for command `lots_save`: command lots_save missing required key values".
std::string missing_key_text(std::string_view command, std::string_view key) {
    return invalid_args_text(key, command,
                             concat("command ", command, " missing required key ", key));
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return invalid_args_text(key, command,
                             concat("command ", command, " expected a value for key ", key,
                                    " but the IPC call used a bytes payload"));
}

std::string state_not_managed_text(std::string_view param, std::string_view command) {
    return concat("state not managed for field `", param, "` on command `", command,
                  "`. You must call `.manage()` before using this command");
}

// Both integer kinds share one word, because the signed or unsigned storage is a detail of the
// parser and not of the JSON text. The result points to a literal, so it stays valid after the
// value is gone.
std::string_view json_kind_word(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::null:
            return "null";
        case JsonValue::value_t::boolean:
            return "boolean";
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
            return "integer";
        case JsonValue::value_t::number_float:
            return "floating point";
        case JsonValue::value_t::string:
            return "string";
        case JsonValue::value_t::array:
            return "sequence";
        case JsonValue::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

// An empty string means the value fits, so callers test for emptiness rather than for a flag. Null
// is refused for each type except Json; optional() filters it out before coming here.
std::string argument_mismatch(const JsonValue& value, ArgType type) {
    using V = JsonValue::value_t;
    const V kind = value.type();
    switch (type) {
        case ArgType::Text:
            return kind == V::string ? std::string() : invalid_type(value, type);
        case ArgType::Bool:
            return kind == V::boolean ? std::string() : invalid_type(value, type);
        case ArgType::Json:
            return {};
        case ArgType::F64:
            // No range check is needed, since any 64-bit integer lies within the double range; a
            // large one may still be rounded when read.
            if (kind == V::number_integer || kind == V::number_unsigned) return {};
            if (kind != V::number_float) return invalid_type(value, type);
            // A number beyond the double range would arrive as infinity.
            return std::isfinite(value.get<double>()) ? std::string()
                                                      : invalid_value("number out of range", type);
        case ArgType::U64:
        case ArgType::U32:
        case ArgType::I64:
            break;
    }
    // Whole numbers: a fractional or exponent form is a float, never a whole number.
    if (kind == V::number_unsigned) {
        // The parser stores non-negative whole numbers as unsigned, so the upper limits are tested
        // here. U64 needs no test, as the stored value already has that range.
        const auto v = value.get<std::uint64_t>();
        // 4294967295 passes and 4294967296 is refused; this is what lets u32() narrow such a value
        // without losing bits.
        if (type == ArgType::U32 && v > std::numeric_limits<std::uint32_t>::max()) {
            return invalid_value("integer out of range", type);
        }
        // The limit is cast to unsigned so that both sides compare as the same type:
        // 9223372036854775807 passes, 9223372036854775808 is refused.
        if (type == ArgType::I64 &&
            v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return invalid_value("integer out of range", type);
        }
        return {};
    }
    // Parsed negative numbers have this kind, but a value built from a signed C++ integer has it
    // too, even when it is positive, so the sign is tested rather than assumed.
    if (kind == V::number_integer) {
        if (type != ArgType::I64 && value.get<std::int64_t>() < 0) {
            return invalid_value("negative integer", type);
        }
        return {};
    }
    // Takes the remaining kinds, including floats such as 1.0 or 1e3. A whole number too large for
    // 64 bits, such as 18446744073709551616, is parsed as a float and is therefore reported as
    // "floating point", not as out of range.
    return invalid_type(value, type);
}

// The first match wins when a name is repeated. The returned view points into `headers`, so it
// must not outlive that vector or a change to it.
std::optional<std::string_view> find_header(const std::vector<IpcHeader>& headers,
                                            std::string_view name) {
    for (const auto& header : headers) {
        if (ascii_iequal(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

// Nullopt means the upload may go on. The tests run in a fixed order and the first failure is the
// one reported, so an empty body is named as such even if its type header is also wrong.
std::optional<core::AppError> check_image_upload(bool bytes_body, std::string_view data,
                                                 const std::vector<IpcHeader>& headers) {
    using core::ErrorKind;
    if (!bytes_body)
        return core::make_app_error_from_str(ErrorKind::Invalid, "Картинка не передана");
    if (data.empty()) return core::make_app_error_from_str(ErrorKind::Invalid, "Пустой файл");
    // The limit itself is allowed: 20971520 bytes pass, 20971521 do not.
    if (data.size() > max_image_bytes) {
        return core::make_app_error_from_str(ErrorKind::Invalid, image_over_limit_text);
    }
    auto type = find_header(headers, "x-file-type");
    // Starts false when the header is missing, which makes the test below stop before it
    // dereferences `type`.
    bool printable = type.has_value();
    if (type) {
        for (unsigned char c : *type) {
            if (!(c == '\t' || (c >= 32 && c <= 126))) printable = false;
        }
    }
    // The prefix is compared with case, unlike the header's name: "image/png" passes, "Image/png"
    // is refused.
    if (!printable || type->size() <= 5 || !type->starts_with("image/")) {
        return core::make_app_error_from_str(ErrorKind::Invalid, "Это не картинка");
    }
    return std::nullopt;
}

// The states and events are kept as pointers to the caller's objects, as is the spec, so these
// must outlive the context; the rest is owned by it.
CommandContext::CommandContext(std::string command, const CommandSpec* spec, CallBody body,
                               std::vector<IpcHeader> headers, std::string window,
                               ManagedStates& states, EventSink& events)
    : command_(std::move(command)),
      spec_(spec),
      body_(std::move(body)),
      headers_(std::move(headers)),
      window_(std::move(window)),
      states_(&states),
      events_(&events) {}

// Null means the key is absent, and a body that is not an object, such as an array, counts as
// having no keys. The pointer leads into body_ and lives as long as the context.
const JsonValue* CommandContext::lookup(std::string_view key) const {
    // Must come before the object test, or a bytes call would be reported as a missing key.
    if (body_.bytes) throw BridgeRefusal(bytes_payload_text(command_, key));
    if (!body_.json.is_object()) return nullptr;
    auto it = body_.json.find(key);
    return it == body_.json.end() ? nullptr : &*it;
}

// A key that holds null is present, so it gets past the missing-key test: Json accepts it, while
// Text answers "invalid type: null, expected a string".
const JsonValue& CommandContext::require(std::string_view key, ArgType type) const {
    const JsonValue* value = lookup(key);
    if (!value) throw BridgeRefusal(missing_key_text(command_, key));
    if (auto inner = argument_mismatch(*value, type); !inner.empty()) {
        throw BridgeRefusal(invalid_args_text(key, command_, inner));
    }
    return *value;
}

const JsonValue* CommandContext::optional(std::string_view key, ArgType type) const {
    const JsonValue* value = lookup(key);
    // Null is treated as absent before the type is checked. A value of the wrong type still
    // throws; being optional does not excuse it.
    if (!value || value->is_null()) return nullptr;
    if (auto inner = argument_mismatch(*value, type); !inner.empty()) {
        throw BridgeRefusal(invalid_args_text(key, command_, inner));
    }
    return value;
}

std::string CommandContext::text(std::string_view key) const {
    return require(key, ArgType::Text).get<std::string>();
}

std::optional<std::string> CommandContext::opt_text(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::Text);
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::uint64_t CommandContext::u64(std::string_view key) const {
    return require(key, ArgType::U64).get<std::uint64_t>();
}

std::optional<std::uint64_t> CommandContext::opt_u64(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::U64);
    return value ? std::optional(value->get<std::uint64_t>()) : std::nullopt;
}

std::uint32_t CommandContext::u32(std::string_view key) const {
    // Read at 64 bits and narrowed afterwards, so the range test in argument_mismatch sees the
    // full number first.
    return static_cast<std::uint32_t>(require(key, ArgType::U32).get<std::uint64_t>());
}

std::optional<std::uint32_t> CommandContext::opt_u32(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::U32);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

std::int64_t CommandContext::i64(std::string_view key) const {
    return require(key, ArgType::I64).get<std::int64_t>();
}

std::optional<std::int64_t> CommandContext::opt_i64(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::I64);
    return value ? std::optional(value->get<std::int64_t>()) : std::nullopt;
}

// Accepts whole numbers too, converted to the nearest double: 9007199254740993 is read as
// 9007199254740992.
double CommandContext::f64(std::string_view key) const {
    return require(key, ArgType::F64).get<double>();
}

std::optional<double> CommandContext::opt_f64(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::F64);
    return value ? std::optional(value->get<double>()) : std::nullopt;
}

bool CommandContext::boolean(std::string_view key) const {
    return require(key, ArgType::Bool).get<bool>();
}

std::optional<bool> CommandContext::opt_boolean(std::string_view key) const {
    const JsonValue* value = optional(key, ArgType::Bool);
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

const JsonValue& CommandContext::json(std::string_view key) const {
    return require(key, ArgType::Json);
}

const JsonValue& CommandContext::record(std::string_view key) const {
    // Goes first so that a missing key is refused as missing before repeats are looked at.
    const JsonValue& value = json(key);
    for (const auto& repeat : body_.repeats) {
        // `member` is the argument holding the repeat and `key` the name given twice within it, so
        // a repeat in another argument does not refuse this one.
        if (repeat.member == key) {
            throw BridgeRefusal(
                invalid_args_text(key, command_, concat("duplicate field `", repeat.key, "`")));
        }
    }
    return value;
}

const JsonValue* CommandContext::opt_json(std::string_view key) const {
    return optional(key, ArgType::Json);
}

void CommandContext::refuse_arg(std::string_view key, std::string_view inner) const {
    throw BridgeRefusal(invalid_args_text(key, command_, inner));
}

std::string_view CommandContext::state_param(std::string_view state_name) const {
    if (spec_) {
        for (const auto& state : spec_->states()) {
            if (state.state == state_name) return state.param;
        }
    }
    // Used when there is no table row or the row does not declare the state; it matches the
    // default name that needs() gives.
    return "state";
}

// Nullopt means no refusal was found. Only BridgeRefusal is turned into text; other exceptions
// pass through to the caller.
std::optional<std::string> CommandContext::check_row() const {
    if (!spec_) return std::nullopt;
    try {
        // The values read are dropped, as only the throw matters. A row with no arguments skips
        // the loop, so lookup() does not refuse a bytes body there.
        for (const auto& arg : spec_->args()) {
            if (arg.optional) {
                (void)optional(arg.key, arg.type);
            } else {
                (void)require(arg.key, arg.type);
            }
        }
    } catch (const BridgeRefusal& refusal) {
        return refusal.text();
    }
    for (const auto& state : spec_->states()) {
        if (!states_->holds(state.state)) return state_not_managed_text(state.param, command_);
    }
    return std::nullopt;
}

}  // namespace zl::app

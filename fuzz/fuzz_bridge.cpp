// The command bridge's own checks: any command name with any body and headers, through
// the body reader, the table row's argument checks, every typed reader of the context,
// the records commands read from JSON arguments, and the image upload's checks.
//   first line: the command name
//   next lines up to an empty one: headers ("name: value")
//   the rest: the body (JSON text, or bytes with "content-type: application/octet-stream")
// Every call ends in values or a refusal. A refusal never depends on the text of the
// values (a password sent to the wrong command is not echoed), and one quoting a record's
// value quotes at most a short excerpt.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "autopilot/product.hpp"
#include "autopilot/settings.hpp"
#include "core/clock.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/money/withdraw_request.hpp"
#include "desktop/startup/commands.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/lots_records.hpp"

namespace {

using namespace zl;
using app::ArgType;

// Longer than any refusal of the bridge with a 64-character excerpt in it.
constexpr std::size_t refusal_limit = 2048;

app::AppContext& context() {
    static core::VirtualClock clock;
    static app::AppContext app(clock, core::Folders{});
    return app;
}

// Every string of the value replaced by another of the same length.
app::JsonValue scrambled(app::JsonValue value) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        for (char& c : text) c = c == 'q' ? 'z' : 'q';
        return text;
    }
    if (value.is_structured()) {
        for (auto& member : value) member = scrambled(std::move(member));
    }
    return value;
}

void check_refusal(const std::string& text, std::string_view command) {
    ZL_FUZZ_CHECK(!text.empty(), "a refusal says why");
    ZL_FUZZ_CHECK(text.size() <= refusal_limit + command.size(),
                  "a refusal quotes no more than an excerpt");
}

// Runs `read` and returns the refusal it threw, if any.
template <class Read>
std::optional<std::string> refusal_of(Read read) {
    try {
        read();
    } catch (const app::BridgeRefusal& refusal) {
        return refusal.text();
    }
    return std::nullopt;
}

void read_argument(const app::CommandContext& ctx, const app::ArgSpec& arg) {
    const std::string_view key = arg.key;
    switch (arg.type) {
        case ArgType::Text:
            arg.optional ? (void)ctx.opt_text(key) : (void)ctx.text(key);
            break;
        case ArgType::U64:
            arg.optional ? (void)ctx.opt_u64(key) : (void)ctx.u64(key);
            break;
        case ArgType::U32:
            arg.optional ? (void)ctx.opt_u32(key) : (void)ctx.u32(key);
            break;
        case ArgType::I64:
            arg.optional ? (void)ctx.opt_i64(key) : (void)ctx.i64(key);
            break;
        case ArgType::F64:
            arg.optional ? (void)ctx.opt_f64(key) : (void)ctx.f64(key);
            break;
        case ArgType::Bool:
            arg.optional ? (void)ctx.opt_boolean(key) : (void)ctx.boolean(key);
            break;
        case ArgType::Json:
            arg.optional ? (void)ctx.opt_json(key) : (void)ctx.json(key);
            break;
    }
}

// The records the commands read from their JSON arguments, refusing as they do.
void read_record(const app::CommandContext& ctx, const app::ArgSpec& arg) {
    if (arg.record == "Settings") {
        auto read = autopilot::read_settings_from_value_ref(nlohmann::json(ctx.json(arg.key)));
        if (!read.ok()) ctx.refuse_arg(arg.key, read.error().message());
    } else if (arg.record == "Product") {
        auto read = autopilot::read_product_value(nlohmann::json(ctx.json(arg.key)));
        if (!read.ok()) ctx.refuse_arg(arg.key, read.error().message());
    } else if (arg.record == "NewLots") {
        auto read = market::deserialize_new_lots(nlohmann::json(ctx.json(arg.key)));
        if (!read.ok()) ctx.refuse_arg(arg.key, read.error().message());
    } else if (arg.record == "WithdrawRequest") {
        (void)app::read_withdraw_request(ctx);
    }
}

void check_call(const app::CommandSpec& spec, const app::CallBody& body,
                const std::vector<app::IpcHeader>& headers) {
    app::AppContext& app = context();
    const app::CommandContext ctx(std::string(spec.name), &spec, body, headers, "main",
                                  app.states(), app.events());
    const auto refusal = ctx.check_row();
    const bool args_refused = refusal && !refusal->starts_with("state ");
    if (refusal) check_refusal(*refusal, spec.name);

    if (!body.bytes) {
        app::CallBody other = body;
        other.json = scrambled(body.json);
        const app::CommandContext twin(std::string(spec.name), &spec, std::move(other), headers,
                                       "main", app.states(), app.events());
        ZL_FUZZ_CHECK(twin.check_row() == refusal, "a refusal never depends on the values' text");
    }

    // The readers meet the refusal check_row found first, or read every argument.
    std::optional<std::string> first;
    for (const app::ArgSpec& arg : spec.args()) {
        first = refusal_of([&] { read_argument(ctx, arg); });
        if (first) break;
    }
    ZL_FUZZ_CHECK(first.has_value() == args_refused, "the readers agree with the row check");
    ZL_FUZZ_CHECK(!first || first == refusal, "the readers refuse as the row check does");
    if (first) return;
    for (const app::ArgSpec& arg : spec.args()) {
        if (auto record = refusal_of([&] { read_record(ctx, arg); })) {
            check_refusal(*record, spec.name);
            break;
        }
    }
    if (spec.raw_body) {
        if (auto refused = app::check_image_upload(body.bytes, body.raw, headers)) {
            ZL_FUZZ_CHECK(refused->kind == core::ErrorKind::Invalid,
                          "an upload is refused as invalid");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::as_text(data, size);
    app::IpcCall call;
    call.window = "main";
    const auto name_end = input.find('\n');
    call.command = std::string(input.substr(0, name_end));
    input = name_end == std::string_view::npos ? std::string_view() : input.substr(name_end + 1);
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty()) break;
        const auto colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        call.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    call.body = std::string(input);

    const app::CommandSpec* spec = app::find_command_spec(call.command);
    if (spec == nullptr) {
        // An unknown name is refused by name; its arguments then go to one of the table's
        // rows chosen by the name's first byte, so every row meets every body.
        (void)app::not_found_text(call.command);
        const auto specs = app::command_specs();
        spec = &specs[call.command.empty()
                          ? 0
                          : static_cast<unsigned char>(call.command[0]) % specs.size()];
        call.command = std::string(spec->name);
    }
    app::PreparedBody prepared = app::prepare_call_body(call);
    if (const auto* refused = std::get_if<std::string>(&prepared)) {
        check_refusal(*refused, call.command);
        return 0;
    }
    check_call(*spec, std::get<app::CallBody>(prepared), call.headers);
    return 0;
}

/*
 * Sends raw request bodies through the command dispatcher and compares the reply, a resolved value
 * or a refusal, with an exact expectation. The handlers are echo commands: they read the arguments
 * declared in a command's row and send them back, so a reply shows what the typed readers made of
 * the body. Table-driven cases cover numbers, optionals and wrong types; the later tests cover
 * repeated keys, byte payloads, missing states, text bounds and image uploads. Handlers have to be
 * registered in the harness table before a call, and a harness call runs the event loop until its
 * work is done.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "desktop/bridge/tests/dispatch_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

using testing::DispatchHarness;

// One call and the reply it must give. It stays a plain aggregate so that the tables below can use
// brace lists, and its pointers refer to string literals, which outlive the test generator's
// copies of a case.
struct ArgCase {
    const char* command;
    const char* body;
    // Chooses the comparison: true compares the reply dumped as JSON, false compares it as a bare
    // string.
    bool resolved;
    // The resolved value as compact JSON, or the refusal text.
    const char* expected;
};

// GoogleTest finds this overload through the namespace of ArgCase, so it has to stay beside the
// struct. Without it a failing case would be shown as the raw bytes of the struct instead of its
// command and body.
void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.command << " " << c.body;
}

// Lets the three suites below share one test body; a suite adds nothing but its values.
class DispatchArgsTest : public ::testing::TestWithParam<ArgCase> {};

// The harness is built anew for each case, so no call, state or handler of one case can influence
// the next.
TEST_P(DispatchArgsTest, ReadsOrRefuses) {
    const ArgCase& c = GetParam();
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    auto outcome = harness.call(c.command, c.body);
    EXPECT_EQ(outcome.resolved, c.resolved);
    if (c.resolved) {
        // The comparison is on text, so it also fixes the order of the keys and the form of
        // numbers: a price sent as 3 is read as f64 and must come back as 3.0.
        EXPECT_EQ(outcome.value.dump(), c.expected);
    } else {
        // ASSERT ends the case here, because the next line reads the reply as a string; the dump
        // shows what came instead.
        ASSERT_TRUE(outcome.value.is_string()) << outcome.value.dump();
        EXPECT_EQ(outcome.value.get<std::string>(), c.expected);
    }
}

// The edges of the integer types. For u32, 4294967295 passes and 4294967296 is out of range. For
// u64, 18446744073709551615 passes, but one more fits no JSON integer, is parsed as a floating
// point number and is refused under that name. For i64, 9223372036854775808 still parses as an
// unsigned integer, so there the refusal speaks of the range and not of the type.
INSTANTIATE_TEST_SUITE_P(
    WholeNumbers, DispatchArgsTest,
    ::testing::Values(
        ArgCase{"rent_extend", R"({"orderId":"a","hours":720})", true,
                R"({"orderId":"a","hours":720})"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":4294967295})", true,
                R"({"orderId":"a","hours":4294967295})"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":4294967296})", false,
                "invalid args `hours` for command `rent_extend`: invalid value: integer out of "
                "range, expected u32"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":-1})", false,
                "invalid args `hours` for command `rent_extend`: invalid value: negative integer, "
                "expected u32"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":1.5})", false,
                "invalid args `hours` for command `rent_extend`: invalid type: floating point, "
                "expected u32"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":"720"})", false,
                "invalid args `hours` for command `rent_extend`: invalid type: string, expected "
                "u32"},
        ArgCase{"rent_extend", R"({"orderId":"a","hours":null})", false,
                "invalid args `hours` for command `rent_extend`: invalid type: null, expected u32"},
        ArgCase{"rent_extend", R"({"orderId":"a"})", false,
                "invalid args `hours` for command `rent_extend`: command rent_extend missing "
                "required key hours"},
        // Arguments are read in row order: the first failing one is named.
        ArgCase{"rent_extend", R"({"hours":-1})", false,
                "invalid args `orderId` for command `rent_extend`: command rent_extend missing "
                "required key orderId"},
        ArgCase{"lots_calc", R"({"nodeId":18446744073709551615,"price":3})", true,
                R"({"nodeId":18446744073709551615,"price":3.0})"},
        ArgCase{"lots_calc", R"({"nodeId":18446744073709551616,"price":3})", false,
                "invalid args `nodeId` for command `lots_calc`: invalid type: floating point, "
                "expected u64"},
        ArgCase{"lots_calc", R"({"nodeId":0,"price":"3"})", false,
                "invalid args `price` for command `lots_calc`: invalid type: string, expected "
                "f64"},
        ArgCase{"lots_calc", R"({"nodeId":true,"price":3})", false,
                "invalid args `nodeId` for command `lots_calc`: invalid type: boolean, expected "
                "u64"},
        // The number never reaches the reader, and its digits stay out of the text.
        ArgCase{"lots_calc", R"({"nodeId":5,"price":1e400})", false,
                "invalid args for command `lots_calc`: the body is not JSON (number out of "
                "range at line 1 column 25)"},
        ArgCase{"finance_load", R"({"since":-9223372036854775808})", true,
                R"({"since":-9223372036854775808})"},
        ArgCase{"finance_load", R"({"since":9223372036854775807})", true,
                R"({"since":9223372036854775807})"},
        ArgCase{"finance_load", R"({"since":9223372036854775808})", false,
                "invalid args `since` for command `finance_load`: invalid value: integer out of "
                "range, expected i64"},
        ArgCase{"finance_load", R"({"since":2.5})", false,
                "invalid args `since` for command `finance_load`: invalid type: floating point, "
                "expected i64"}));

// A missing optional and an explicit null both come back as null, yet a value of the wrong type is
// still refused: being optional never loosens the type check. Booleans are strict too, so neither
// 1 nor "yes" is taken for true.
INSTANTIATE_TEST_SUITE_P(
    Optionals, DispatchArgsTest,
    ::testing::Values(
        ArgCase{"lots_editor", R"({})", true, R"({"offerId":null,"nodeId":null})"},
        ArgCase{"lots_editor", R"({"offerId":null,"nodeId":null})", true,
                R"({"offerId":null,"nodeId":null})"},
        ArgCase{"lots_editor", R"({"nodeId":7})", true, R"({"offerId":null,"nodeId":7})"},
        ArgCase{"lots_editor", R"({"offerId":-3})", false,
                "invalid args `offerId` for command `lots_editor`: invalid value: negative "
                "integer, expected u64"},
        ArgCase{"lots_list", R"({})", true, R"({"full":null})"},
        ArgCase{"lots_list", R"({"full":"yes"})", false,
                "invalid args `full` for command `lots_list`: invalid type: string, expected a "
                "boolean"},
        ArgCase{"finance_load", R"({"since":null})", true, R"({"since":null})"},
        ArgCase{"books_view", R"({"force":1})", false,
                "invalid args `force` for command `books_view`: invalid type: integer, expected "
                "a boolean"},
        ArgCase{"gifts_call", R"({"name":"x"})", true, R"({"name":"x","args":null})"},
        ArgCase{"gifts_call", R"({"name":"x","args":[1,{"a":2}]})", true,
                R"({"name":"x","args":[1,{"a":2}]})"},
        // A required JSON value may be null; the command's own record decides.
        ArgCase{"bot_unlink", R"({"tgId":null})", true, R"({"tgId":null})"},
        ArgCase{"bot_unlink", R"({})", false,
                "invalid args `tgId` for command `bot_unlink`: command bot_unlink missing "
                "required key tgId"},
        ArgCase{"tray_open", R"({"page":"lots"})", true, R"({"page":"lots"})"},
        ArgCase{"tray_open", R"({"page":["lots"]})", false,
                "invalid args `page` for command `tray_open`: invalid type: sequence, expected a "
                "string"},
        // An empty body is an empty argument object.
        ArgCase{"app_ready", "", true, R"({})"}, ArgCase{"net_ping", "", true, R"({})"},
        // A body that is not an object has no keys.
        ArgCase{"lots_list", "[]", true, R"({"full":null})"},
        ArgCase{"net_ping", "{", false,
                "invalid args for command `net_ping`: the body is not JSON (EOF while parsing "
                "an object at line 1 column 1)"}));

// Secrets arrive as text; a wrong type must not put them into the refusal.
INSTANTIATE_TEST_SUITE_P(
    Secrets, DispatchArgsTest,
    ::testing::Values(
        ArgCase{"telegram_wallet_save", R"({"mnemonic":{"words":"abandon ability able"}})", false,
                "invalid args `mnemonic` for command `telegram_wallet_save`: invalid type: map, "
                "expected a string"},
        ArgCase{"topup_connect", R"({"username":"u","password":123456789})", false,
                "invalid args `password` for command `topup_connect`: invalid type: integer, "
                "expected a string"},
        ArgCase{"rent_key_save", R"({"key":true})", false,
                "invalid args `key` for command `rent_key_save`: invalid type: boolean, expected "
                "a string"},
        ArgCase{"auth_login_with_key", R"({"key":"0123456789abcdef0123456789abcdef"})", true,
                R"({"key":"0123456789abcdef0123456789abcdef"})"}));

// A key given twice keeps today's reading (the later value) in an argument of free JSON and
// refuses the call where the command reads the argument as a record.
TEST(DispatchBodyTest, ARepeatedKeyIsNotedPerArgument) {
    // Three shapes of repetition in one body: a directly inside ops, c deeper down in an array
    // inside request, and twice as a top-level argument given two times. The argument plain
    // repeats nothing and must not be noted.
    IpcCall call;
    call.body = R"({"ops":{"a":1,"a":2},"request":{"b":[{"c":1,"c":2,"c":3}]},"plain":{"d":1},)"
                R"("twice":1,"twice":{"e":2}})";
    // The body is prepared by hand, without a dispatcher, so that the noted repeats can be looked
    // at before the body moves into the context.
    auto prepared = prepare_call_body(call);
    ASSERT_TRUE(std::holds_alternative<CallBody>(prepared));
    CallBody body = std::get<CallBody>(std::move(prepared));
    // Pairs of the top-level argument and the key repeated somewhere inside it. The key c occurs
    // three times but gives one entry, and a repeated argument is listed under its own name.
    EXPECT_EQ(body.repeats, (std::vector<core::JsonRepeatedKey>{
                                {"ops", "a"}, {"request", "c"}, {"twice", "twice"}}));
    ManagedStates states;
    testing::NullSink sink;
    const CommandContext ctx("some_command", nullptr, std::move(body), {}, "main", states, sink);
    EXPECT_EQ(ctx.json("ops"), JsonValue::parse(R"({"a":2})"));
    EXPECT_EQ(ctx.json("twice"), JsonValue::parse(R"({"e":2})"));
    // The strict reader returns the same value as the free one when nothing was noted for that
    // argument; repeats elsewhere in the body do not count against plain.
    EXPECT_EQ(ctx.record("plain"), JsonValue::parse(R"({"d":1})"));
    const struct {
        const char* key;
        const char* text;
    } refused[] = {
        {"ops", "invalid args `ops` for command `some_command`: duplicate field `a`"},
        {"request", "invalid args `request` for command `some_command`: duplicate field `c`"},
        {"twice", "invalid args `twice` for command `some_command`: duplicate field `twice`"},
    };
    for (const auto& r : refused) {
        // A refused read leaves record() as a BridgeRefusal, so getting past the read is itself
        // the failure.
        try {
            (void)ctx.record(r.key);
            ADD_FAILURE() << r.key << " was read";
        } catch (const BridgeRefusal& refusal) {
            EXPECT_EQ(refusal.text(), r.text);
        }
    }
}

// Both commands read arguments by key, which a bytes payload cannot supply. The echo reads in row
// order and stops at the first refusal, so the text names the first argument of the row: orderId
// for rent_extend, and hours is never reached.
TEST(DispatchBodyTest, KeyedArgumentOfABytesCallIsRefused) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    for (const char* command : {"rent_extend", "tray_open"}) {
        auto outcome = harness.call_bytes(command, "\x01\x02", std::nullopt);
        EXPECT_FALSE(outcome.resolved);
        // Wrapping one side in std::string makes this a comparison of text; two plain char
        // pointers would be compared by address.
        const std::string key = command == std::string("rent_extend") ? "orderId" : "page";
        EXPECT_EQ(outcome.value, "invalid args `" + key + "` for command `" + command +
                                     "`: command " + command + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload");
    }
}

// Begins with just the auth and accounts states held. The echo handlers never ask for a state
// themselves, so these refusals must come from the dispatcher.
TEST(DispatchStateTest, MissingStateIsRefusedWithItsParameter) {
    DispatchHarness harness(/*all_states=*/false);
    testing::register_echo_commands(harness.table);
    harness.states.manage(std::make_shared<testing::TestAuth>());
    harness.states.manage(std::make_shared<testing::TestAccounts>());

    const std::string tail = "`. You must call `.manage()` before using this command";
    struct {
        const char* command;
        const char* body;
        // The name quoted in the refusal is that of the parameter, not of the state:
        // accounts_create is released further down by TestLots, whose state name is LotsState, but
        // its refusal says lotsState.
        const char* param;
    } cases[] = {
        {"lots_list", "{}", "state"},
        {"lots_remember", R"({"nodeId":1})", "state"},  // light
        {"finance_load", "{}", "finance"},
        {"accounts_create", R"({"request":{}})", "lotsState"},
    };
    for (const auto& c : cases) {
        auto outcome = harness.call(c.command, c.body);
        EXPECT_FALSE(outcome.resolved) << c.command;
        EXPECT_EQ(outcome.value, std::string("state not managed for field `") + c.param +
                                     "` on command `" + c.command + tail);
    }
    // With the state held the same calls go through.
    harness.states.manage(std::make_shared<testing::TestLots>());
    // This command was refused above for lotsState alone, so adding that one state is enough. It
    // was added after the handlers were registered and after a refused call, which shows that
    // states are looked up when a call comes in.
    EXPECT_TRUE(harness.call("accounts_create", R"({"request":{}})").resolved);
}

// Free texts bound for the server: at the bound (counted in characters, not bytes) the
// command runs; one character more is refused before it runs.
// The echo commands, counting the calls that reach them.
void register_counted_echo_commands(CommandTable& table, int& runs) {
    for (const auto& spec : command_specs()) {
        if (spec.light()) {
            table.add_light(spec.name, [&runs](CommandContext& ctx) -> CommandResult {
                // Counted before the arguments are read, here and in the task below. A refusal
                // thrown by one of the readers would therefore still count as a run; the counter
                // stays put only if the call is stopped ahead of the handler.
                ++runs;
                return testing::echo_arguments(ctx);
            });
        } else {
            table.add_task(spec.name, [&runs](CommandContext& ctx) -> CommandTask {
                ++runs;
                co_return testing::echo_arguments(ctx);
            });
        }
    }
}

TEST(DispatchTextBoundsTest, LongTextsAreRefusedBeforeTheCommandRuns) {
    DispatchHarness harness;
    int runs = 0;
    register_counted_echo_commands(harness.table, runs);
    const struct {
        const char* command;
        // The argument under test; the loop fills it with a text of the wanted length.
        const char* key;
        JsonValue others;  // the call's other arguments
        std::size_t bound;
        // The opening words of the refusal, which differ by argument; the loop appends the bound
        // to them.
        const char* refusal;
    } cases[] = {
        {"team_invite", "name", JsonValue::object(), 64, "Имя слишком длинное"},
        {"team_rename", "name", {{"id", "m1"}}, 64, "Имя слишком длинное"},
        {"sheet_connect", "url", {{"key", "{}"}}, 2048, "Ссылка слишком длинная"},
        {"sheet_connect", "key", {{"url", "https://x"}}, 8192, "JSON-ключ слишком длинный"},
        {"rent_code", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"fox_check", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"topup_resend", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"telegram_retry", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"trade_cancel", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"rent_session", "orderId", {{"task", "t"}}, 64, "Номер заказа слишком длинный"},
        {"smm_refund", "orderId", JsonValue::object(), 64, "Номер заказа слишком длинный"},
        {"ban_report", "note", JsonValue::object(), 2000, "Текст слишком длинный"},
        {"team_cancel", "id", JsonValue::object(), 64, "Идентификатор слишком длинный"},
        {"team_remove", "id", JsonValue::object(), 64, "Идентификатор слишком длинный"},
        {"team_rename", "id", {{"name", "n"}}, 64, "Идентификатор слишком длинный"},
        {"rent_session", "task", {{"orderId", "1"}}, 64, "Название задачи слишком длинное"},
        {"rent_session_status", "task", {{"orderId", "1"}}, 64, "Название задачи слишком длинное"},
        {"topup_connect", "username", {{"password", "p"}}, 128, "Логин слишком длинный"},
        {"topup_connect", "password", {{"username", "u"}}, 256, "Пароль слишком длинный"},
        {"topup_test", "login", {{"serviceId", 1}, {"quantity", 1}}, 128, "Логин слишком длинный"},
        {"auth_join", "code", JsonValue::object(), 256, "Код приглашения слишком длинный"},
        {"join_peek", "code", JsonValue::object(), 256, "Код приглашения слишком длинный"},
        {"telegram_api_key", "key", JsonValue::object(), 256, "Ключ слишком длинный"},
        {"resale_source", "order", JsonValue::object(), 200, "Ссылка на заказ слишком длинная"},
    };
    for (const auto& c : cases) {
        // One below, at and one above the bound. With a bound of 64, texts of 63 and 64 characters
        // run the command and 65 are refused. As each character takes two bytes, the 64 allowed
        // ones are 128 bytes long, so a bound counted in bytes would fail here.
        for (const std::size_t length : {c.bound - 1, c.bound, c.bound + 1}) {
            SCOPED_TRACE(std::string(c.command) + " " + c.key + " " + std::to_string(length));
            std::string value;
            for (std::size_t i = 0; i < length; ++i) value += "ж";  // two bytes each
            // Works on a copy, so that each length starts from the same other arguments.
            JsonValue args = c.others;
            args[c.key] = value;
            // The counter runs on through all rows and lengths, hence each call is judged by the
            // difference it makes.
            const int runs_before = runs;
            auto outcome = harness.call(c.command, args.dump());
            // Refused before the command: nothing it would send goes anywhere.
            EXPECT_EQ(runs - runs_before, length <= c.bound ? 1 : 0);
            if (length <= c.bound) {
                EXPECT_TRUE(outcome.resolved);
                // The text has to come back whole: a long value is either accepted as it is or
                // refused, never shortened.
                EXPECT_EQ(outcome.value[c.key], value);
            } else {
                EXPECT_FALSE(outcome.resolved);
                const std::string message =
                    std::string(c.refusal) + ": не больше " + std::to_string(c.bound) + " символов";
                // A broken bound gives an error object with kind and message, unlike the bare
                // string given for a wrong type. It is compared as text, so the order of the two
                // members counts as well.
                EXPECT_EQ(outcome.value.dump(),
                          JsonValue({{"kind", "invalid"}, {"message", message}}).dump());
            }
        }
    }
    // Every command taking an order id bounds it alike.
    std::size_t with_order_id = 0;
    // Walks the command rows instead of a list kept by hand, so a command that gains an orderId
    // argument later is checked here without a change to this test.
    for (const auto& spec : command_specs()) {
        for (const auto& arg : spec.args()) {
            if (arg.key != "orderId") continue;
            ++with_order_id;
            JsonValue args = JsonValue::object();
            // Gives each argument an acceptable value of its type, so that the length of orderId
            // is the one thing wrong with the call.
            for (const auto& other : spec.args()) {
                if (other.type == ArgType::Text) args[std::string(other.key)] = "x";
                if (other.type == ArgType::U32 || other.type == ArgType::U64 ||
                    other.type == ArgType::I64 || other.type == ArgType::F64) {
                    args[std::string(other.key)] = 1;
                }
                if (other.type == ArgType::Bool) args[std::string(other.key)] = true;
                // JSON null is enough here, since a required argument of free JSON may be null.
                if (other.type == ArgType::Json) args[std::string(other.key)] = nullptr;
            }
            // Has to come after the loop above, which may have put a short filler under the same
            // key. 65 digits are one more than the bound of 64.
            args["orderId"] = std::string(65, '7');
            auto outcome = harness.call(std::string(spec.name), args.dump());
            EXPECT_FALSE(outcome.resolved) << spec.name;
            EXPECT_EQ(
                outcome.value.dump(),
                JsonValue({{"kind", "invalid"},
                           {"message", "Номер заказа слишком длинный: не больше 64 символов"}})
                    .dump())
                << spec.name;
        }
    }
    // Keeps the loop from passing without having checked anything: were the key renamed in the
    // rows, no argument would match and no expectation would run. A lower limit, not an exact
    // count, leaves room for new commands.
    EXPECT_GE(with_order_id, 26u);
}

// A bound belongs to its command: the same key of another command keeps whatever length
// that command takes.
TEST(DispatchTextBoundsTest, ABoundHoldsForItsOwnCommandOnly) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    // For example, name is limited to 64 characters in team_invite, but 65 must pass in
    // skins_quote; key is limited to 256 in telegram_api_key, but 257 must pass in
    // auth_login_with_key. A bound looked up by key alone would refuse these calls.
    const struct {
        const char* command;
        const char* key;
        JsonValue others;
        std::size_t length;  // one past the bound of another command's same key
    } cases[] = {
        {"skins_quote", "name", JsonValue::object(), 65},
        {"skins_open", "name", JsonValue::object(), 65},
        {"bot_open", "url", JsonValue::object(), 2049},
        {"auth_login_with_key", "key", JsonValue::object(), 257},
        {"telegram_quote", "username", {{"product", JsonValue::object()}}, 129},
        {"telegram_test", "username", {{"product", JsonValue::object()}}, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.key);
        JsonValue args = c.others;
        // One byte per character, so the length is the same whether characters or bytes are
        // counted.
        args[c.key] = std::string(c.length, 'x');
        auto outcome = harness.call(c.command, args.dump());
        EXPECT_TRUE(outcome.resolved) << outcome.value.dump();
        EXPECT_EQ(outcome.value[c.key], args[c.key]);
    }
}

// One upload: size bytes of filler sent to lots_upload_image under the given file type.
struct ImageCase {
    const char* name;
    std::size_t size;
    // Without a value the x-file-type header is not sent at all, which is a different case from a
    // header with an unsuitable type.
    std::optional<std::string> file_type;
    const char* message;  // null: accepted
};

// The bodies hold nothing but the letter x, so an accepted case shows that the size and the
// declared type decide, not the picture data.
TEST(DispatchImageTest, RawBodyChecks) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    // The size is tried on both sides of the limit and at zero. The type must begin with image and
    // a slash: the bare word is refused, while the prefix with nothing after it passes. A control
    // character or a non-ASCII letter spoils the type, but a tab does not.
    const ImageCase cases[] = {
        {"empty", 0, "image/png", "Пустой файл"},
        {"largest", max_image_bytes, "image/png", nullptr},
        {"one byte too many", max_image_bytes + 1, "image/png", "Картинка больше 20 МБ"},
        {"no type", 10, std::nullopt, "Это не картинка"},
        {"five characters", 10, "image", "Это не картинка"},
        {"not an image", 10, "text/plain", "Это не картинка"},
        {"control character", 10, std::string("image/p\x01ng"), "Это не картинка"},
        {"non-ASCII", 10, "image/пнг", "Это не картинка"},
        {"tab allowed", 10, "image/png\t", nullptr},
        {"bare prefix", 10, "image/", nullptr},
    };
    // 20 * 1024 * 1024 = 20,971,520. The number is spelled out because the cases above are built
    // from the constant and would follow any change of it unnoticed.
    EXPECT_EQ(max_image_bytes, 20'971'520u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome =
            harness.call_bytes("lots_upload_image", std::string(c.size, 'x'), c.file_type);
        if (!c.message) {
            EXPECT_TRUE(outcome.resolved);
            // The echo answers a raw-body command with the number of bytes it received, so this
            // also shows that the largest body arrives uncut.
            EXPECT_EQ(outcome.value, JsonValue({{"size", c.size}}));
        } else {
            EXPECT_FALSE(outcome.resolved);
            EXPECT_EQ(outcome.value.dump(),
                      JsonValue({{"kind", "invalid"}, {"message", c.message}}).dump());
        }
    }
    // A JSON call carries no picture.
    auto outcome = harness.call("lots_upload_image", R"({"file":"x"})");
    // The refusal has the same shape as those for size and type, although here the kind of call is
    // wrong and not the upload.
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.value.dump(),
              JsonValue({{"kind", "invalid"}, {"message", "Картинка не передана"}}).dump());
}

}  // namespace
}  // namespace zl::app

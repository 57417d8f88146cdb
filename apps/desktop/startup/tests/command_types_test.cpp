// The interface's command types (ui/src/ipc/commands.ts) against the commands' declarations:
// every command, its argument keys and kinds, and what it answers with. The interface side
// is read by the TypeScript checker (ui/scripts/command-types.mjs).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/build_paths.hpp"
#include "desktop/cloud/remote_commands.hpp"
#include "desktop/startup/commands.hpp"

// Turns the command declarations into JSON, hands them to the interface's Node checker as a file
// and judges it by its exit code and printed text. declarations() builds the JSON and
// check_interface() runs the process. One test passes the declarations unchanged, while another
// plants a single change per case, so a checker that accepted everything would be noticed. The
// remaining test starts no process: it compares the commands whose answer shape is "unknown" with
// a fixed list plus the remote commands.
extern char** environ;

namespace zl::app {
namespace {

// Whatever is not text, boolean or JSON is declared as a number through the default branch, so a
// new ArgType that is not numeric needs its own case here.
std::string_view kind_word(ArgType type) {
    switch (type) {
        case ArgType::Text:
            return "text";
        case ArgType::Bool:
            return "boolean";
        case ArgType::Json:
            return "json";
        default:
            return "number";
    }
}

// The declarations in the form the script reads.
nlohmann::ordered_json declarations() {
    nlohmann::ordered_json commands = nlohmann::ordered_json::object();
    for (const CommandSpec& spec : command_specs()) {
        // Starting from object() makes a command without arguments come out as {}; a default-made
        // JSON value would be written as null.
        nlohmann::ordered_json args = nlohmann::ordered_json::object();
        for (const ArgSpec& arg : spec.args()) {
            args[std::string(arg.key)] = {{"type", kind_word(arg.type)},
                                          {"optional", arg.optional}};
        }
        commands[std::string(spec.name)] = {{"args", std::move(args)},
                                            {"answer", spec.answer_shape()}};
    }
    // A braced list of pairs that each begin with a string becomes a JSON object, so this gives
    // {"commands": {...}} and not an array.
    return {{"commands", std::move(commands)}};
}

struct Outcome {
    // Stays -1 when the process did not start or was ended by a signal. A real exit code is 0 to
    // 255, so the two cannot be confused.
    int status = -1;
    std::string output;
};

// Runs the interface's checker on `declared`, with its output kept.
Outcome check_interface(const nlohmann::ordered_json& declared) {
    const auto dir = build_paths::build_dir() / "command-types";
    std::filesystem::create_directories(dir);
    // The process id keeps test programs running side by side off each other's files. Calls within
    // one program reuse the same names one after another.
    const auto input = dir / ("declared-" + std::to_string(::getpid()) + ".json");
    const auto output = dir / ("checked-" + std::to_string(::getpid()) + ".txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(input) << declared.dump(2);

    const std::string script =
        build_paths::source_dir() + "/apps/desktop/ui/scripts/command-types.mjs";
    std::vector<std::string> args = {"/usr/bin/node", script, "--check", input.string()};
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, so `args` must stay unchanged until the
    // spawn is done. The null added below ends the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added. Copying 1 to 2 has to follow the opening of 1,
    // or the error text would go to the test's own output instead of the file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    if (spawned != 0) {
        outcome.output = "node did not start: " + std::string(std::strerror(spawned));
        return outcome;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    std::ostringstream text;
    text << std::ifstream(output).rdbuf();
    outcome.output = text.str();
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return outcome;
}

TEST(CommandTypes, TheInterfaceTypesEveryCommandAsDeclared) {
    ASSERT_EQ(::access("/usr/bin/node", X_OK), 0) << "node is missing: install nodejs";
    const Outcome outcome = check_interface(declarations());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // The count shows that the checker saw the whole table: with 200 declarations the text must
    // hold "command types match: 200 commands".
    EXPECT_NE(outcome.output.find("command types match: " + std::to_string(command_specs().size()) +
                                  " commands"),
              std::string::npos)
        << outcome.output;
}

// An answer the check cannot see into is one the program passes on from its server: the
// forwarded commands and these, each answering with the server's result. Any other command
// answering untyped JSON would slip past the check above.
TEST(CommandTypes, OnlyTheServersAnswersGoUnchecked) {
    std::set<std::string> passed_on = {
        "bot_link",
        "bot_links",
        "bot_unlink",
        "fox_forget",
        "gifts_call",
        "ledger_get",
        "ledger_save",
        "rent_key_forget",
        "sheet_connect",
        "sheet_forget",
        "sheet_get",
        "sheet_sync",
        "skins_key",
        "skins_key_forget",
        "skins_key_save",
        "skins_quote",
        "skins_search",
        "smm_key_forget",
        "team_cancel",
        "team_invite",
        "team_list",
        "team_remove",
        "team_rename",
        "telegram_api_key",
        "telegram_fragment_forget",
        "telegram_fragment_login",
        "telegram_wallet_forget",
        "topup_forget",
        "trade_connect",
        "trade_forget",
    };
    for (const RemoteCommand& row : remote_commands()) passed_on.emplace(row.command);
    std::set<std::string> unchecked;
    for (const CommandSpec& spec : command_specs()) {
        if (spec.answer_shape() == "unknown") unchecked.emplace(spec.name);
    }
    // Equality works in both directions: a new command with an untyped answer fails here, and so
    // does a listed name that has gained a type or is gone.
    EXPECT_EQ(unchecked, passed_on);
}

// The check reads the declarations as given: a declaration drifting from the interface
// fails it, naming the command and the place.
TEST(CommandTypes, ADeclarationThatDriftsFailsTheCheck) {
    ASSERT_EQ(::access("/usr/bin/node", X_OK), 0) << "node is missing: install nodejs";
    struct Case {
        const char* what;
        void (*plant)(nlohmann::ordered_json& commands);
        const char* named;
    };
    const Case cases[] = {
        {"an argument the interface does not send",
         [](nlohmann::ordered_json& c) {
             c["lots_delete"]["args"]["extra"] = {{"type", "text"}, {"optional", false}};
         },
         "lots_delete: args.extra"},
        {"an argument made optional",
         [](nlohmann::ordered_json& c) { c["lots_delete"]["args"]["offerId"]["optional"] = true; },
         "lots_delete: args.offerId"},
        {"a command the interface does not know",
         [](nlohmann::ordered_json& c) { c["lots_planted"] = c["lots_delete"]; }, "lots_planted"},
        {"an answer turned into another kind",
         [](nlohmann::ordered_json& c) { c["settings_get"]["answer"] = "number"; },
         "settings_get: answer"},
    };
    for (const Case& planted : cases) {
        // Built anew for each case, so one planted change does not carry over into the next.
        nlohmann::ordered_json declared = declarations();
        planted.plant(declared["commands"]);
        const Outcome outcome = check_interface(declared);
        EXPECT_EQ(outcome.status, 1) << planted.what << "\n" << outcome.output;
        // Node also exits with 1 on an uncaught error, so the status alone would not prove the
        // point. The text must name the planted place as well.
        EXPECT_NE(outcome.output.find(planted.named), std::string::npos) << planted.what << "\n"
                                                                         << outcome.output;
    }
}

}  // namespace
}  // namespace zl::app

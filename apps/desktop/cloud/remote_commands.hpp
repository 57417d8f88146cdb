#pragma once

#include <array>
#include <span>
#include <string_view>

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;
class CommandContext;

struct RemoteCommand;

// Builds the arguments object of a row whose call is not passed on as given (a key sent
// with another JSON type, a record rewritten, constant arguments). Runs before anything
// is sent; may refuse the call through CommandContext::refuse_arg.
using RemoteArgumentBuilder = JsonValue (*)(const RemoteCommand& row, const CommandContext& ctx);

// An interface command that the program's server carries out: the call goes up as the
// remote action with the command's arguments under the same keys, and the server's result
// comes back unchanged.
struct RemoteCommand {
    std::string_view command;                // as the interface invokes it
    std::string_view action;                 // the server's dotted action key
    bool owner_only = false;                 // team members are refused before anything is sent
    std::array<std::string_view, 4> keys{};  // the arguments passed on, in order
    RemoteArgumentBuilder build = nullptr;   // none: the keys as the call gave them
};

// Every forwarded command, one row each.
std::span<const RemoteCommand> remote_commands();

// The arguments object sent for the row: always an object, empty without keys; an
// optional argument that was not given goes as null.
JsonValue remote_arguments(const RemoteCommand& row, const CommandContext& ctx);
// What the row sends: its builder's object, else remote_arguments.
JsonValue remote_body(const RemoteCommand& row, const CommandContext& ctx);

// Registers a task per row that forwards it to the server.
void register_remote_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

/*
 * Registers the chat commands with the bridge's table. The reply preview is rendered at once from
 * the editor's unsaved section, the promo peek runs as a task, and the translator adds its own
 * commands through the same call.
 */
#include "desktop/chat/chat_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "autopilot/autoreply_settings_json.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/chat/commands.hpp"
#include "desktop/chat/promo_peek.hpp"
#include "desktop/chat/translate.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

namespace {

// The editor's section as it stands: unsaved edits are previewed unvalidated.
autopilot::AutoReply read_reply_section(const CommandContext& ctx) {
    // Round brackets on purpose: with braces, nlohmann can wrap the value in a one-element array.
    const nlohmann::json argument(ctx.record("reply"));
    auto read = core::read_record_value<autopilot::AutoReply>(argument);
    // This call must not return, because the next line takes the read's value unconditionally.
    if (!read.ok()) ctx.refuse_arg("reply", read.error().message());
    return std::move(read).value();
}

}  // namespace

// The handlers keep a reference to app, so it must outlive the table.
void register_chat_commands(CommandTable& table, AppContext& app) {
    table.add(decl::autoreply_preview,
              [&app](CommandContext& ctx) -> core::Result<autopilot::ReplyPreview> {
                  const autopilot::AutoReply reply = read_reply_section(ctx);
                  const std::string message = ctx.text("text");
                  const auto context = autopilot::preview_reply_context(app.clock().local_now());
                  return autopilot::render_auto_reply(reply, message, ctx.boolean("firstContact"),
                                                      ctx.boolean("away"), context);
              });
    table.add(decl::promo_peek, [&app](CommandContext& ctx) -> Task<core::Result<PromoPeek>> {
        return promo_peek(app, ctx.u64("gameId"));
    });
    register_translator_commands(table, app);
}

}  // namespace zl::app

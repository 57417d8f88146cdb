#pragma once
// The seller's spreadsheet and ledger, both kept by the program's server: the commands
// only forward, and open the spreadsheet's own pages in the default browser.

#include <string_view>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The two hosts a spreadsheet link may name: Google Sheets documents and the Google Cloud
// console, where the server's access to the sheet is set up.
inline constexpr std::string_view sheet_document_host = "docs.google.com";
inline constexpr std::string_view sheet_console_host = "console.cloud.google.com";

// Checks the link's host, then opens it as any outside link (https, allowed hosts only).
core::Result<void> sheet_open(AppContext& app, std::string_view url);

// `sheet_get`, `sheet_connect`, `sheet_sync`, `sheet_forget`, `sheet_open`, `ledger_get`
// and `ledger_save`.
void register_sheet_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

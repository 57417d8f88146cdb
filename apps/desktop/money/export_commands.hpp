#pragma once
// The seller's sales export: ordered from the marketplace for a date range, downloaded
// once it is prepared and saved as the CSV file the marketplace made.

#include <chrono>
#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

class AppContext;

inline constexpr unsigned export_download_attempts = 6;
inline constexpr std::chrono::seconds export_download_pause{3};

// The archive of a prepared export: up to six downloads 3 s apart, neither paced nor
// cached, until a body begins with the ZIP signature.
Task<core::Result<std::string, market::MarketError>> download_export_archive(
    AppContext& app, market::MarketClient client, std::string export_id);

// The saved file: where it is, its name and how many sales it holds.
struct SavedExport {
    std::string path;
    std::string name;
    std::uint64_t rows = 0;
};

// `finance_export`.
Task<core::Result<SavedExport>> finance_export(AppContext& app, std::string from, std::string to);

void register_export_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::SavedExport> {
    using R = zl::app::SavedExport;
    static constexpr std::string_view expecting = "struct SavedExport";
    static constexpr auto fields = std::tuple{
        field("path", &R::path),
        field("name", &R::name),
        field("rows", &R::rows),
    };
    static R defaults() { return {}; }
};

/*
 * Takes a date range through to a saved CSV file. `finance_export` checks both dates before it
 * needs a session, obtains a CSRF token, orders the export and passes the id from the answer to
 * the download loop. The archive that comes back is unpacked in memory, and only then does
 * `save_export` touch the disk, on the blocking pool when the app has a runtime and inline when it
 * has none. Marketplace errors are converted to the app's own error type before they leave
 * `finance_export`.
 */
#include "desktop/money/export_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/money/export_file.hpp"
#include "desktop/money/export_folder.hpp"
#include "desktop/money/export_rules.hpp"
#include "desktop/session/auth.hpp"
#include "platform/made_folders.hpp"
#include "zuvelo/export_zip.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::app {

namespace {

using market::MarketError;

// The opening of a ZIP local file header. An archive without entries begins with other bytes and
// does not match.
constexpr std::string_view zip_signature{"PK\x03\x04", 4};

// A path as the interface shows it: bytes that are no UTF-8 become U+FFFD.
std::string shown_text(const std::string& bytes) {
    // Valid text is returned as it is; only broken text is decoded scalar by scalar, with
    // `next_scalar` moving `pos` forward.
    if (core::is_valid_utf8(bytes)) return bytes;
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();)
        core::append_utf8(out, core::next_scalar(bytes, pos));
    return out;
}

// The lookup may be unset, which counts the same as a folder that is not known.
std::optional<std::filesystem::path> known_folder(AppContext& app, platform::KnownFolder which) {
    const auto& lookup = app.seams().known_folder;
    return lookup ? lookup(which) : std::nullopt;
}

std::shared_ptr<ExportFolderMaker> export_folder_maker(AppContext& app) {
    return app.states().get_or_manage<ExportFolderMaker>([] {
        return std::make_shared<ExportFolderMaker>(ExportFolderMaker{
            [] { return platform::make_known_folder(platform::KnownFolder::Downloads); }});
    });
}

// Steps that touch the disk: the folder, a free name, the bytes, the count and the file
// manager. Runs on the blocking pool.
core::Result<SavedExport> save_export(AppContext& app, const market::SalesExportFile& file) {
    // Downloads is preferred, Documents comes second, and a folder is made only when neither
    // lookup gives one.
    auto folder = known_folder(app, platform::KnownFolder::Downloads);
    if (!folder) folder = known_folder(app, platform::KnownFolder::Documents);
    // The marketplace's file is already made and fetched: a missing folder is made, not a
    // reason to lose it.
    if (!folder) folder = export_folder_maker(app)->make();
    if (!folder) return core::wrap_display_error("unknown path");

    const std::string name = export_file_name(file.name);
    // A successful claim has already created the file, so the name is taken before the first byte
    // is written.
    auto claimed = pick_export_path(*folder, name);
    if (!claimed) return std::move(claimed).error();
    if (auto written = claimed->write_all(file.data); !written) return std::move(written).error();
    const std::uint64_t rows = count_export_rows(file.data);

    const std::filesystem::path& path = claimed->path();
    // Only a courtesy: the file is saved whatever the file manager does.
    if (const auto& show = app.seams().show_in_file_manager) (void)show(path);

    // The name is read back from the claimed path because a number may have been added:
    // `sales.csv` can end up as `sales (2).csv`.
    return SavedExport{shown_text(path.string()),
                       shown_text(path.has_filename() ? path.filename().string() : name), rows};
}

}  // namespace

// `client` and `export_id` are taken by value so that the coroutine owns them across its
// suspensions.
Task<core::Result<std::string, MarketError>> download_export_archive(AppContext& app,
                                                                     market::MarketClient client,
                                                                     std::string export_id) {
    const std::string path = "exports/download?id=" + export_id;
    for (unsigned attempt = 1; attempt <= export_download_attempts; ++attempt) {
        // There is no pause before the first attempt, so six attempts wait five times, 15 s in
        // total.
        if (attempt > 1) co_await core::sleep_for(app.clock(), export_download_pause);
        auto answer = co_await market::send_get(client, path, market::max_export_bytes);
        // A failed request ends the loop at once; only an answer without the signature is tried
        // again.
        if (!answer) co_return std::move(answer).error();
        if (answer->body.starts_with(zip_signature)) co_return std::move(answer->body);
    }
    co_return MarketError::other(std::string(export_still_preparing));
}

Task<core::Result<SavedExport>> finance_export(AppContext& app, std::string from, std::string to) {
    // A blank date passes the check as an empty string and is sent as an empty form field.
    auto from_date = check_export_date(from);
    if (!from_date) co_return std::move(from_date).error();
    auto to_date = check_export_date(to);
    if (!to_date) co_return std::move(to_date).error();

    auto client = co_await guard_session(app);
    if (!client) co_return std::move(client).error();
    std::string csrf;
    // The token the session already holds saves a request; without one the session data is
    // refreshed and its token used.
    if (auto token = co_await session_csrf_token(app)) {
        csrf = std::move(*token);
    } else {
        auto page = co_await refresh_session_data(app, *client);
        if (!page) co_return std::move(page).error();
        csrf = std::move(page->csrf_token);
    }

    market::FormPairs form;
    form.emplace_back("type", "orders_seller");
    form.emplace_back("from", std::move(*from_date));
    form.emplace_back("to", std::move(*to_date));
    form.emplace_back("format", "csv");
    form.emplace_back("lot_fields", "on");
    form.emplace_back("csrf_token", std::move(csrf));
    co_await pace_marketplace_request(app);
    auto created = co_await market::post_form(*client, "exports/create", std::move(form));
    if (!created) co_return market::convert_client_error(std::move(created).error());
    auto export_id = read_export_id(*created);
    if (!export_id) co_return market::convert_client_error(std::move(export_id).error());

    std::optional<market::SalesExportFile> file;
    {
        // The inner scope frees the packed archive before saving, when only the unpacked file is
        // still needed.
        auto archive = co_await download_export_archive(app, *client, std::move(*export_id));
        if (!archive) co_return market::convert_client_error(std::move(archive).error());
        auto read = market::read_sales_export(*archive);
        if (!read) co_return market::convert_client_error(std::move(read).error());
        file = std::move(*read);
    }

    if (!app.runtime()) co_return save_export(app, *file);
    // The lambda refers to `file` in this coroutine's frame, so the call has to be awaited here
    // and not left running.
    co_return co_await core::run_blocking(*app.runtime(),
                                          [&app, &file] { return save_export(app, *file); });
}

void register_export_commands(CommandTable& table, AppContext& app) {
    table.add(decl::finance_export, [&app](CommandContext& ctx) -> Task<core::Result<SavedExport>> {
        std::string from = ctx.text("from");
        std::string to = ctx.text("to");
        co_return co_await finance_export(app, std::move(from), std::move(to));
    });
}

}  // namespace zl::app

/*
 * Sets up a signed-in app whose sales export runs against the fake marketplace and writes below
 * the test's own folder. The constructor registers the commands, signs in, and then swaps the
 * folder lookup, the folder maker and the file manager for lambdas that read the flags declared at
 * the bottom. A test sets flags, calls export_sales, and then looks at the files, the logged
 * requests and the recorded paths. The lambdas read the flags under the harness's mutex and hold a
 * pointer to the harness, so it must stay in place while the app can call them.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/money/export_commands.hpp"
#include "desktop/money/export_folder.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_export.hpp"
#include "tools/fakes/market/pages_trade.hpp"

namespace zl::app::testing {

// Signed in to the fake marketplace with its stateful sales export, the Downloads and
// Documents folders in the test's own folder and the file manager recorded.
struct ExportHarness : AuthHarness {
    ExportHarness() {
        register_export_commands(table, app());
        auto signed_in = call("auth_login_with_key", {{"key", key()}});
        EXPECT_TRUE(signed_in.ok()) << signed_in.error().message;
        // Drops the requests made by signing in, so orders() and downloads_asked() start from an
        // empty log.
        market.clear_log();
        std::filesystem::create_directories(downloads());
        std::filesystem::create_directories(documents());
        app().seams().known_folder =
            [this](platform::KnownFolder which) -> std::optional<std::filesystem::path> {
            std::lock_guard lock(mutex);
            if (which == platform::KnownFolder::Downloads) {
                return downloads_known ? std::optional(downloads()) : std::nullopt;
            }
            return documents_known ? std::optional(documents()) : std::nullopt;
        };
        // The maker answers with made_downloads(), a different path from downloads(), so a saved
        // file's path tells which of the two supplied the folder.
        app().states().manage(std::make_shared<ExportFolderMaker>(
            ExportFolderMaker{[this]() -> std::optional<std::filesystem::path> {
                std::lock_guard lock(mutex);
                if (!downloads_makeable) return std::nullopt;
                std::filesystem::create_directories(made_downloads());
                return made_downloads();
            }}));
        app().seams().show_in_file_manager =
            [this](const std::filesystem::path& file) -> core::Result<void, std::string> {
            std::lock_guard lock(mutex);
            // Recorded before the failure flag is looked at, so shown also holds the files of
            // failed attempts.
            shown.push_back(file);
            if (file_manager_fails) return std::string("no file manager");
            return {};
        };
    }

    std::filesystem::path downloads() const { return base.dir.path() / "Загрузки"; }
    std::filesystem::path documents() const { return base.dir.path() / "Documents"; }
    std::filesystem::path made_downloads() const { return base.dir.path() / "made" / "Downloads"; }

    CommandResult export_sales(std::string from = "2026-01-01", std::string to = "2026-01-31") {
        return call("finance_export", {{"from", std::move(from)}, {"to", std::move(to)}});
    }

    // The forms of every order sent, oldest first.
    std::vector<fakes::FormPairs> orders() const {
        std::vector<fakes::FormPairs> out;
        for (const auto& request : market.log()) {
            if (request.path == "/exports/create") out.push_back(fakes::decode_form(request.body));
        }
        return out;
    }
    std::vector<std::string> downloads_asked() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path == "/exports/download") out.push_back(request.target);
        }
        return out;
    }
    // The names in a folder, sorted.
    static std::vector<std::string> names_in(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        // The iterator throws when the folder does not exist, so call this for a folder that is
        // there.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            out.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; sorting lets tests compare against a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    fakes::FakeExports exports{market};
    bool downloads_known = true;
    bool documents_known = true;
    bool downloads_makeable = false;
    bool file_manager_fails = false;
    std::vector<std::filesystem::path> shown;
};

}  // namespace zl::app::testing

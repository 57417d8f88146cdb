// The sales export and the spreadsheet commands end to end: the real program in browser
// mode saves the marketplace's CSV into the Downloads folder its XDG user directories
// name, and forwards the spreadsheet and ledger calls to the program's server.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_export.hpp"
#include "tools/fakes/market/pages_trade.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class ExportEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(downloads());
        testing::write_file(
            dir_.path() / "xdg" / "user-dirs.dirs",
            "# written by the test\nXDG_DOWNLOAD_DIR=\"" + downloads().string() + "\"\n");
        server.set_overview(
            {{"enabled", true}, {"journal", Json::array()}, {"notices", Json::array()}});
        start_with_fakes();
        sign_in_through_proxy();
    }

    std::filesystem::path downloads() const { return dir_.path() / "Загрузки"; }

    // The raw body of the only request to the path.
    std::string only_body(const std::string& method, const std::string& path) {
        std::vector<std::string> bodies;
        for (const auto& request : server.http().log()) {
            if (request.method == method && request.path == path) bodies.push_back(request.body);
        }
        EXPECT_EQ(bodies.size(), 1u) << path;
        return bodies.empty() ? std::string() : bodies.front();
    }

    fakes::FakeExports exports{market};
};

TEST_F(ExportEndToEnd, TheCsvIsSavedInDownloadsUnderAFreeName) {
    const Json first = invoke_ok("finance_export", {{"from", "2026-01-01"}, {"to", "2026-01-31"}});
    const auto path = downloads() / "zuvelo_sales.csv";
    EXPECT_EQ(first, (Json{{"path", path.string()}, {"name", "zuvelo_sales.csv"}, {"rows", 2}}));
    EXPECT_EQ(testing::read_file(path), fakes::fake_export_csv());

    const Json second = invoke_ok("finance_export", {{"from", "2026-01-01"}, {"to", "2026-01-31"}});
    EXPECT_EQ(second["name"], "zuvelo_sales (2).csv");
    EXPECT_EQ(testing::read_file(downloads() / "zuvelo_sales (2).csv"), fakes::fake_export_csv());
    EXPECT_EQ(exports.ids(), (std::vector<std::string>{"exp-1", "exp-2"}));
}

// The named folder is gone (and no Documents either): it is made again and the file kept.
TEST_F(ExportEndToEnd, AMissingDownloadsFolderIsMade) {
    std::filesystem::remove_all(downloads());
    // Read at each export: Documents named too, so that the home folder's is not taken.
    testing::write_file(dir_.path() / "xdg" / "user-dirs.dirs",
                        "XDG_DOWNLOAD_DIR=\"" + downloads().string() + "\"\nXDG_DOCUMENTS_DIR=\"" +
                            (dir_.path() / "Документы").string() + "\"\n");
    const Json saved = invoke_ok("finance_export", {{"from", "2026-01-01"}, {"to", "2026-01-31"}});
    const auto path = downloads() / "zuvelo_sales.csv";
    EXPECT_EQ(saved["path"], path.string());
    EXPECT_EQ(testing::read_file(path), fakes::fake_export_csv());
}

TEST_F(ExportEndToEnd, SpreadsheetAndLedgerCallsReachTheServerAsSent) {
    const std::string sheet = "https://docs.google.com/spreadsheets/d/abc";
    const Json connected = invoke_ok("sheet_connect", {{"key", "секрет"}, {"url", sheet}});
    EXPECT_EQ(connected, (Json{{"ok", true}, {"url", sheet}}));
    EXPECT_EQ(Json::parse(only_body("POST", "/api/v1/sheet")),
              (Json{{"key", "секрет"}, {"url", sheet}}));
    EXPECT_EQ(server.sheets().key(), "секрет");

    EXPECT_EQ(invoke_ok("sheet_sync"), (Json{{"ok", true}, {"syncs", 1}}));
    EXPECT_EQ(only_body("POST", "/api/v1/sheet/sync"), "{}");

    EXPECT_EQ(invoke_ok("ledger_save", {{"ops", nullptr}}), (Json{{"ok", true}, {"rev", 1}}));
    EXPECT_EQ(only_body("POST", "/api/v1/ledger"), R"({"ops":null})");

    const Reply refused = invoke("sheet_open", Json{{"url", "https://example.org/sheet"}}.dump());
    EXPECT_NE(refused.status, 200u);
    EXPECT_EQ(refused.json()["kind"], "invalid");
    EXPECT_EQ(refused.json()["message"], "Открыть можно только ссылку на Google Таблицу");
}

}  // namespace
}  // namespace zl::app

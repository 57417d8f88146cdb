// Unreadable credential entries end to end, in the run's throwaway keyring: each is set
// aside with one notice at start-up and reads as absent after; a Telegram entry that is
// not text no longer blocks the Telegram commands.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/session/stored_secrets.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

const std::string not_text = "{\"mnemonic\":\"word \xff\xfe word\"}";

class StoredSecretsEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (ready()) remove_all();
    }
    void TearDown() override {
        KeyringEndToEnd::TearDown();
        if (store_) remove_all();
    }
    void remove_all() {
        std::vector<std::string> names = {"telegram-secrets", "telegram-secrets.bad"};
        for (const auto& check : stored_secret_checks()) {
            names.emplace_back(check.entry);
            names.push_back(std::string(check.entry) + ".bad");
        }
        for (const auto& name : names) {
            auto removed = store_->remove(name);
            ASSERT_TRUE(removed.ok()) << name << ": " << removed.error().text;
        }
    }
    std::optional<std::string> stored(const std::string& entry) {
        auto read = store_->read(entry);
        EXPECT_TRUE(read.ok()) << entry;
        return read.ok() ? *read : std::nullopt;
    }
    std::size_t set_aside_notices() {
        std::size_t n = 0;
        for (const auto& notice : invoke_ok("notices_list")) {
            n += notice.value("title", "") == bad_secret_title;
        }
        return n;
    }
};

TEST_F(StoredSecretsEndToEnd, UnreadableEntriesGoAsideWithANoticeEach) {
    if (!ready()) return;
    const std::map<std::string, std::string> broken = {
        {"trade-secrets", "{\"guard\":"},
        {"fox-secrets", not_text},
        {"topup-secrets", "[\"user\"]"},
        {"rent-secrets", "api_key=K"},
        {"smm-secrets", not_text},
        {"tg-proxy", "{}"},
        {"launcher-proxy", "socks5://broken"},
        {"zuvelo-session", not_text},
    };
    ASSERT_EQ(broken.size(), stored_secret_checks().size());
    for (const auto& [entry, bytes] : broken) ASSERT_TRUE(store_->write(entry, bytes).ok());
    ASSERT_TRUE(store_->write("telegram-secrets", not_text).ok());

    start_with_store();
    // The check runs in the background from the start.
    ASSERT_TRUE(eventually([&] { return set_aside_notices() == broken.size(); }))
        << set_aside_notices() << " notices";
    const std::string notices = invoke("notices_list").body;
    for (const auto& [entry, bytes] : broken) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(stored(entry), std::nullopt);
        EXPECT_EQ(stored(entry + ".bad"), bytes);
        EXPECT_NE(notices.find("«" + entry + ".bad»"), std::string::npos);
    }

    // The seller signs in and sets the proxy anew; the Telegram commands work, forgetting
    // the wallet included, and the entry that was not text is kept aside whole.
    sign_in_through_proxy();
    server.script_command("telegram.status",
                          {0, false, {{"wallet", nullptr}}, std::nullopt, false});
    EXPECT_EQ(invoke_ok("telegram_wallet_forget"), (Json{{"wallet", nullptr}}));
    EXPECT_EQ(stored("telegram-secrets.bad"), not_text);
    EXPECT_NE(invoke("notices_list").body.find("telegram-secrets.bad"), std::string::npos);

    // Told once: a restart reports only the entry broken since, and nothing lost.
    ASSERT_EQ(launcher_->terminate(), 0);
    ASSERT_TRUE(store_->write("rent-secrets", "not json again").ok());
    start_with_store();
    ASSERT_TRUE(eventually([&] { return set_aside_notices() == broken.size() + 1; }))
        << set_aside_notices() << " notices";
    EXPECT_EQ(stored("rent-secrets.bad"), "not json again");
    for (const auto& [entry, bytes] : broken) {
        if (entry != "rent-secrets") {
            EXPECT_EQ(stored(entry + ".bad"), bytes) << entry;
        }
    }
}

}  // namespace
}  // namespace zl::app

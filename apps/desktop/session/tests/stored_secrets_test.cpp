// Credential entries that cannot be read are set aside at start-up, each with one notice.
#include <gtest/gtest.h>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/stored_secrets.hpp"
#include "egress/service.hpp"
#include "egress/tg_proxy.hpp"

namespace zl::app::testing {
namespace {

using core::MemorySecretStore;

// What each checked entry holds when it is fine.
std::string readable_text(std::string_view entry) {
    if (entry == egress::tg_proxy_entry) {
        return egress::write_tg_proxy_text({"socks5h://127.0.0.1:1080", {}, {}, {}, {}});
    }
    if (entry == egress::current_proxy_entry) {
        egress::StoredProxy proxy;
        proxy.url = "http://127.0.0.1:3128";
        proxy.label = "127.0.0.1:3128";
        return egress::write_stored_proxy(proxy);
    }
    if (entry == session_entry) {
        return serialize_stored_session({"golden", "agent", SessionOrigin::Manual, false});
    }
    return R"({"key":"K-1"})";
}

std::vector<Notice> notices(CloudHarness& h) {
    return h.app().states().get<NoticeState>()->list();
}

TEST(StoredSecrets, TheListedEntriesAreChecked) {
    std::vector<std::string_view> names;
    for (const auto& check : stored_secret_checks()) names.push_back(check.entry);
    EXPECT_EQ(names, (std::vector<std::string_view>{"trade-secrets", "fox-secrets", "topup-secrets",
                                                    "rent-secrets", "smm-secrets", "tg-proxy",
                                                    "launcher-proxy", "zuvelo-session"}));
}

// Each entry on its own, next to readable copies of all the others: only it goes aside,
// byte for byte, with one notice; a second start finds nothing more to report.
TEST(StoredSecrets, AnUnreadableEntryGoesAsideWithOneNotice) {
    const struct {
        const char* name;
        std::string bytes;
        bool aside;
    } contents[] = {
        {"not UTF-8", std::string("{\"key\":\"K\xff\xfe\"}"), true},
        {"not JSON", "{\"key\":", true},
        {"a JSON text of another kind", "[1,2]", true},
        {"empty", "", true},
        {"readable", "", false},
    };
    for (const auto& check : stored_secret_checks()) {
        for (const auto& content : contents) {
            SCOPED_TRACE(std::string(check.entry) + ", " + content.name);
            CloudHarness h;
            for (const auto& other : stored_secret_checks()) {
                ASSERT_TRUE(h.secrets->write(other.entry, readable_text(other.entry)).ok());
            }
            const std::string stored = content.aside ? content.bytes : readable_text(check.entry);
            ASSERT_TRUE(h.secrets->write(check.entry, stored).ok());

            set_aside_unreadable_secrets(h.app(), *h.secrets);
            const std::string aside = std::string(check.entry) + ".bad";
            if (content.aside) {
                EXPECT_EQ(h.secrets->peek(check.entry), std::nullopt);
                EXPECT_EQ(h.secrets->peek(aside), stored);
                const auto told = notices(h);
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0].title, bad_secret_title);
                EXPECT_NE(told[0].body.find("«" + aside + "»"), std::string::npos) << told[0].body;
            } else {
                EXPECT_EQ(h.secrets->peek(check.entry), stored);
                EXPECT_EQ(h.secrets->peek(aside), std::nullopt);
                EXPECT_TRUE(notices(h).empty());
            }
            for (const auto& other : stored_secret_checks()) {
                if (other.entry == check.entry) continue;
                EXPECT_EQ(h.secrets->peek(other.entry), readable_text(other.entry));
            }
            set_aside_unreadable_secrets(h.app(), *h.secrets);
            EXPECT_EQ(notices(h).size(), content.aside ? 1u : 0u);
        }
    }
}

// Nothing goes that could not be kept first, and nobody is told of what stayed.
TEST(StoredSecrets, AStoreThatRefusesTheCopyKeepsTheEntry) {
    CloudHarness h;
    ASSERT_TRUE(h.secrets->write("trade-secrets", "not json").ok());
    h.secrets->fail(MemorySecretStore::Operation::Write, "locked");
    set_aside_unreadable_secrets(h.app(), *h.secrets);
    h.secrets->clear_failures();
    EXPECT_EQ(h.secrets->peek("trade-secrets"), "not json");
    EXPECT_EQ(h.secrets->peek("trade-secrets.bad"), std::nullopt);
    EXPECT_TRUE(notices(h).empty());
}

}  // namespace
}  // namespace zl::app::testing

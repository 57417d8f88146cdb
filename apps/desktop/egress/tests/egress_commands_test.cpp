#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/tests/app_harness.hpp"
#include "egress/forwarder.hpp"
#include "egress/service.hpp"

namespace zl::app {
namespace {

using Json = nlohmann::ordered_json;

// Commands on a harness without network: every proxy here is refused before any request,
// or taken from the credential store.
class EgressCommands : public ::testing::Test {
  protected:
    EgressCommands() {
        harness.app.set_runtime(&runtime);
        register_egress_commands(table);
        egress::set_account_proxy(std::nullopt);
    }
    ~EgressCommands() override { runtime.shutdown(); }

    void install() {
        EgressWiring wiring;
        wiring.store = store;
        wiring.session = [this] { return session; };
        wiring.known_accounts = [this] { return roster; };
        wiring.forget_account = [this](std::uint64_t id) { forgotten.push_back(id); };
        wiring.server_url = [](std::string_view path) {
            return "https://127.0.0.1:9" + std::string(path);
        };
        wiring.open_external = [this](std::string_view url) -> core::Result<void> {
            opened.emplace_back(url);
            if (fail_open) return core::make_app_error(core::ErrorKind::Internal, "no browser");
            return {};
        };
        wiring.market_url = "https://127.0.0.1:9/";
        install_egress(harness.app, std::move(wiring));
    }

    CommandResult call(const std::string& name, Json args = Json::object()) {
        CallBody body;
        body.json = std::move(args);
        CommandContext ctx(name, find_command_spec(name), std::move(body), {}, "main",
                           harness.app.states(), harness.app.events());
        const auto entry = table.find(name);
        if (entry.light) return (*entry.light)(ctx);
        std::optional<CommandResult> result;
        core::block_on(runtime,
                       [&]() -> Task<void> { result.emplace(co_await (*entry.task)(ctx)); });
        return std::move(*result);
    }

    std::vector<Json> egress_events() const {
        std::vector<Json> out;
        for (const auto& item : harness.main_window->received()) {
            if (item.name == "egress-changed") out.push_back(Json::parse(item.payload));
        }
        return out;
    }

    void keep_proxy_for(std::uint64_t account) {
        egress::StoredProxy record{"http://u:hidden-pw@10.1.2.3:3128",
                                   "10.1.2.3:3128",
                                   account,
                                   Json{{"ip", "10.1.2.3"}},
                                   90,
                                   "ok",
                                   std::nullopt,
                                   1700000000};
        ASSERT_TRUE(
            store->write(egress::account_proxy_entry(account), egress::write_stored_proxy(record))
                .ok());
    }

    testing::AppHarness harness;
    core::Runtime runtime{harness.clock};
    CommandTable table{command_specs()};
    std::shared_ptr<core::MemorySecretStore> store = std::make_shared<core::MemorySecretStore>();
    egress::SessionView session;
    std::vector<egress::KnownAccount> roster;
    std::vector<std::uint64_t> forgotten;
    std::vector<std::string> opened;
    bool fail_open = false;
};

TEST_F(EgressCommands, BeforeTheStateExistsCommandsRefuseAndTheAnnouncementAsksForAProxy) {
    const auto status = call("egress_status");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, core::ErrorKind::Internal);

    emit_egress_changed(harness.app);
    const auto events = egress_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size(), 11u);
    EXPECT_EQ(events[0]["mode"], "none");
    EXPECT_EQ(events[0]["required"], true);
}

TEST_F(EgressCommands, StatusListsKnownAccountsWithTheirProxies) {
    keep_proxy_for(7);
    roster = {{7, "seller7", std::nullopt}, {8, "seller8", "https://img/8.png"}};
    install();
    const auto status = call("egress_status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ((*status)["required"], true);
    EXPECT_EQ((*status)["signedIn"], false);
    EXPECT_TRUE((*status)["owner"].is_null());
    ASSERT_EQ((*status)["accounts"].size(), 2u);
    EXPECT_EQ((*status)["accounts"][0]["ip"], "10.1.2.3");
    EXPECT_EQ((*status)["accounts"][0]["label"], "10.1.2.3:3128");
    EXPECT_TRUE((*status)["accounts"][1]["ip"].is_null());
    EXPECT_EQ(status->dump().find("hidden-pw"), std::string::npos);
}

TEST_F(EgressCommands, ChoosingReleasingAndForgettingAnAccount) {
    keep_proxy_for(7);
    roster = {{7, "seller7", std::nullopt}};
    install();

    const auto chosen = call("egress_use_account", {{"id", 7}});
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ((*chosen)["owner"], 7);
    EXPECT_EQ((*chosen)["mode"], "proxy");
    EXPECT_EQ((*chosen)["label"], "10.1.2.3:3128");
    EXPECT_EQ(egress::usable_proxy_url(), "http://u:hidden-pw@10.1.2.3:3128");

    const auto released = call("egress_release");
    ASSERT_TRUE(released.ok());
    EXPECT_EQ((*released)["required"], true);
    EXPECT_FALSE(egress::usable_proxy_url().has_value());

    const auto forgotten_view = call("egress_forget", {{"id", 7}});
    ASSERT_TRUE(forgotten_view.ok());
    EXPECT_EQ(forgotten, (std::vector<std::uint64_t>{7}));
    EXPECT_FALSE(store->peek(egress::account_proxy_entry(7)).has_value());

    const auto events = egress_events();
    ASSERT_EQ(events.size(), 3u) << "one announcement per change";
    EXPECT_EQ(events[0]["owner"], 7);
    for (const auto& event : events) {
        EXPECT_EQ(event.size(), 11u);
        EXPECT_EQ(event.dump().find("hidden-pw"), std::string::npos);
    }

    const auto unknown = call("egress_use_account", {{"id", 99}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, core::ErrorKind::Invalid);
}

TEST_F(EgressCommands, PastedTextIsCheckedBeforeAnyRequest) {
    install();
    const std::pair<const char*, std::string_view> cases[] = {
        {"egress_check", egress::proxy_format_text},
        {"egress_save", egress::proxy_format_text},
    };
    for (const auto& [command, message] : cases) {
        const auto result = call(command, {{"proxy", "1.2.3.4"}});
        ASSERT_FALSE(result.ok()) << command;
        EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
        EXPECT_EQ(result.error().message, message);
    }
    const auto empty = call("egress_save", {{"proxy", "  "}});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, egress::proxy_empty_text);
    EXPECT_TRUE(egress_events().empty());
    // Without a stored proxy a recheck has nothing to do.
    const auto recheck = call("egress_recheck");
    ASSERT_TRUE(recheck.ok());
    EXPECT_EQ((*recheck)["required"], true);
}

TEST_F(EgressCommands, ProxyBuyOpensTheShop) {
    install();
    const auto bought = call("proxy_buy");
    ASSERT_TRUE(bought.ok());
    EXPECT_TRUE(bought->is_null());
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(proxy_shop_url)}));
    fail_open = true;
    const auto failed = call("proxy_buy");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "No browser");
}

}  // namespace
}  // namespace zl::app

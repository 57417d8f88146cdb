/*
 * Runs the commands that check, save, take over, clear and report the proxy used for Telegram,
 * plus the start-up loader, against loopback fakes. A save goes through a fixed path: normalize
 * the address, check it through the proxy, upload the record, write the local entry, then set the
 * route. The tests stop that path at different points and look at what changed. The route and the
 * account proxy are process-wide, so they are reset around each world and after the loader test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "egress/forwarder.hpp"
#include "libs/egress/tests/egress_fixture.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using egress::Credentials;
using egress::ProxyAddress;
using egress::ProxyScheme;

constexpr const char* proxy_upload_path = "/api/v1/cloud/tgproxy";
// The view when no proxy is set. It is compared with dumped text, so the field order and the
// explicit nulls are part of the expectation.
const std::string nothing = R"({"label":null,"ip":null,"country":null,"checkedAt":null})";
const ServerSession proxy_member_session{"test-token", 42, true, nullptr};

// A report in which just the country varies. The letter case is passed on untouched, because the
// save treats RU and ru differently.
nlohmann::json report_from(const char* country) {
    return {{"ip", "198.51.100.9"}, {"server", false},      {"taken", false},
            {"ownerId", nullptr},   {"ownerName", nullptr}, {"reputation", {{"country", country}}}};
}

// The commands against the fake program server, with a SOCKS5 fake that reaches Fragment
// and the Telegram data centre on loopback.
struct TgProxyWorld {
    // The state gets the real Fragment address but the test CA, so the check can ask for
    // fragment.com and still accept the fake's certificate. The proxies do the redirecting: a
    // connection to fragment.com:443 ends at the loopback port of the fake.
    TgProxyWorld() {
        h.app().states().manage(std::make_shared<TgProxyState>(
            std::string(egress::fragment_home_url), fakes::test_ca().ca_file()));
        register_tgproxy_commands(table, h.app());
        fragment.route("GET", "/", fakes::Response::text(200, "fragment home"));
        for (auto* proxy : {&socks, &socks_with_login}) {
            proxy->forward("fragment.com", 443, fragment.port());
            proxy->forward(std::string(egress::telegram_dc_address), 443, telegram_dc.port());
        }
        // This proxy has the same forwards as the other but expects user and pw, for the take-over
        // of an account proxy with a login.
        socks_with_login.script({.credentials = std::pair{std::string("user"), std::string("pw")}});
        // Both settings outlive a test, so they are cleared here as well as in the destructor. A
        // value left by an earlier test would otherwise look like a result of this one.
        egress::set_telegram_proxy_route(std::nullopt);
        egress::set_account_proxy(std::nullopt);
    }
    ~TgProxyWorld() {
        egress::set_telegram_proxy_route(std::nullopt);
        egress::set_account_proxy(std::nullopt);
    }

    // The check's requests run in real time on loopback: the clock moves only while the
    // task waits for nothing else.
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", h.app().states(), h.app().events());
        // A light command answers at once. The others return a task that has to be driven on the
        // runtime, below.
        if (entry.light) return (*entry.light)(*ctx);
        return run_on_virtual_clock(
            h.runtime, h.clock(), (*entry.task)(*ctx),
            {.step = std::chrono::milliseconds(500), .grace = std::chrono::seconds(10)});
    }
    std::string text_of(const fakes::Socks5Server& proxy) const {
        return "socks5://127.0.0.1:" + std::to_string(proxy.port());
    }
    // Bodies come in order of arrival, so back() is the latest upload and the size tells how many
    // times a command got as far as the server.
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", proxy_upload_path);
    }
    std::optional<std::string> stored() const { return h.secrets->peek("tg-proxy"); }
    bool reached_telegram(const fakes::Socks5Server& proxy) const {
        for (const auto& attempt : proxy.log()) {
            // A logged attempt is not enough. Reply 0 is the SOCKS5 code for success, so a refused
            // connection to the data centre does not count as reached.
            if (attempt.host == egress::telegram_dc_address && attempt.reply == 0) return true;
        }
        return false;
    }

    // The harness comes first because the table's commands and the constructor body use its app;
    // it is also the last member destroyed.
    CloudHarness h;
    CommandTable table{command_specs()};
    fakes::HttpServer fragment{fakes::ServerOptions{true, {"fragment.com"}}};
    fakes::HttpServer telegram_dc;
    fakes::Socks5Server socks;
    fakes::Socks5Server socks_with_login;
    // Sides a case of the save table closes (a proxy of its own then carries the others).
    bool telegram_dc_blocked = false;
    bool fragment_blocked = false;
};

// The world is a base class rather than part of the fixture, so the save table can build a fresh
// one for each row without a fixture.
struct TgProxyCommands : ::testing::Test, TgProxyWorld {};

TEST_F(TgProxyCommands, SaveStoresUploadsAndRoutesTheCheckedProxy) {
    const CommandResult saved = call("tgproxy_save", {{"proxy", " " + text_of(socks) + "/ "}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const std::string label = "127.0.0.1:" + std::to_string(socks.port());
    // Read after the save, yet equal to the stamp inside the record, because the harness clock
    // does not advance on its own between the two.
    const std::int64_t now = h.clock().unix_seconds();
    // The stored record is built by hand to pin its field order. The same text goes to the server
    // as a string.
    const std::string text = R"({"url":"socks5h://)" + label + R"(","label":")" + label +
                             R"(","ip":"198.51.100.23","country":"NL","checkedAt":)" +
                             std::to_string(now) + "}";
    EXPECT_EQ(stored(), text);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", text}}));
    // The view is the record without its url, the one field that can hold a login. The save and
    // the later status call must return the same text.
    const std::string view = R"({"label":")" + label +
                             R"(","ip":"198.51.100.23","country":"NL","checkedAt":)" +
                             std::to_string(now) + "}";
    EXPECT_EQ(saved->dump(), view);
    EXPECT_EQ(call("tgproxy_status")->dump(), view);
    // The scheme is Socks5h, so host names are resolved by the proxy and not on this machine.
    EXPECT_EQ(egress::get_telegram_proxy_route(),
              (ProxyAddress{ProxyScheme::Socks5h, "127.0.0.1", socks.port(), std::nullopt}));
    EXPECT_EQ(h.run(require_tg_proxy_url(h.app())).value(), "socks5h://" + label);
    EXPECT_TRUE(reached_telegram(socks));
    // One save makes exactly one request to Fragment.
    EXPECT_EQ(fragment.log().size(), 1u);
}

TEST_F(TgProxyCommands, CheckReportsAndChangesNothing) {
    const CommandResult checked = call("tgproxy_check", {{"proxy", text_of(socks)}});
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    EXPECT_EQ((*checked)["ok"], true);
    EXPECT_EQ((*checked)["telegram"], true);
    // The HTTP status from the Fragment fake, passed on as a number.
    EXPECT_EQ((*checked)["fragment"], 200);
    EXPECT_EQ((*checked)["inspect"]["ip"], "198.51.100.23");
    // A successful check leaves no trace: no upload, no entry and no route. Saving repeats the
    // check itself.
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(egress::get_telegram_proxy_route(), std::nullopt);

    // An HTTP proxy is turned down because of its scheme, with an Invalid error instead of a
    // report that says not ok.
    const CommandResult refused = call("tgproxy_check", {{"proxy", "http://1.2.3.4:80"}});
    EXPECT_EQ(refused, CommandResult(AppError{ErrorKind::Invalid,
                                              std::string(egress::tg_proxy_scheme_text)}));
}

TEST(TgProxySave, RefusalsAndFailedStepsKeepWhatWasStored) {
    // An older valid record and its matching route. A failed save must leave both exactly as they
    // are, and a good one must replace them.
    const std::string old_text = R"({"url":"socks5h://9.9.9.9:1080","label":"9.9.9.9:1080"})";
    const ProxyAddress old_route{ProxyScheme::Socks5h, "9.9.9.9", 1080, std::nullopt};
    const struct Case {
        const char* name;
        // A function, because the ports of the fakes are known only after the row's world has been
        // built.
        std::function<std::string(TgProxyWorld&)> proxy;
        std::function<void(TgProxyWorld&)> prepare;
        std::optional<AppError> error;  // none: stored; a message ending ": " is a beginning
        // Shows how far the save got. A failed check or a member's refusal gives 0. A refused
        // upload gives 1, and so does a failed local write, because the upload comes before the
        // entry.
        std::size_t uploads;
        bool entry_written;
    } cases[] = {
        {"not_ok",
         [](TgProxyWorld&) {
             // A bare host and port with no scheme is accepted as input, so this row fails on the
             // connection and not on the form of the address.
             return "127.0.0.1:" + std::to_string(egress::testing::closed_loopback_port());
         },
         {},
         AppError{ErrorKind::Rejected, "Нет соединения через прокси: не удалось подключиться"},
         0,
         false},
        {"russian", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.h.server.set_ip_report(report_from("RU")); },
         AppError{ErrorKind::Rejected, std::string(tg_proxy_russian_text)}, 0, false},
        {"russian_lower_case_passes", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.h.server.set_ip_report(report_from("ru")); }, std::nullopt, 1,
         true},
        {"telegram_down", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.telegram_dc_blocked = true; },
         AppError{ErrorKind::Rejected, "Telegram недоступен через прокси: "}, 0, false},
        {"fragment_down_still_stored", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.fragment_blocked = true; }, std::nullopt, 1, true},
        {"member_refused_after_the_check", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.h.set_session(proxy_member_session); },
         AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}, 0, false},
        {"upload_fails", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) {
             // The request is logged before it is answered with 400, which is why this row still
             // counts one upload.
             t.h.server.http().route("POST", proxy_upload_path, [](const fakes::Request&) {
                 return fakes::json_response(400, {{"error", "занято"}});
             });
         },
         AppError{ErrorKind::Rejected, ""}, 1, false},
        {"entry_fails", [](TgProxyWorld& t) { return t.text_of(t.socks); },
         [](TgProxyWorld& t) { t.h.secrets->fail(MemorySecretStore::Operation::Write, "locked"); },
         AppError{ErrorKind::Storage, ""}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgProxyWorld t;
        // The old record has to be written before prepare runs, since one row makes later writes
        // to the store fail.
        ASSERT_TRUE(t.h.secrets->write("tg-proxy", old_text).ok());
        egress::set_telegram_proxy_route(old_route);
        if (c.prepare) c.prepare(t);
        // A proxy of its own for the sides one case closes.
        fakes::Socks5Server partial;
        std::string proxy = c.proxy(t);
        // A blocked side is one the partial proxy has no forward for. With telegram_dc_blocked
        // set, it forwards fragment.com and nothing else, so the data centre cannot be reached
        // through it. That stops the save, whereas a blocked Fragment does not.
        if (t.telegram_dc_blocked || t.fragment_blocked) {
            if (!t.fragment_blocked) partial.forward("fragment.com", 443, t.fragment.port());
            if (!t.telegram_dc_blocked) {
                partial.forward(std::string(egress::telegram_dc_address), 443,
                                t.telegram_dc.port());
            }
            proxy = t.text_of(partial);
        }
        const CommandResult saved = t.call("tgproxy_save", {{"proxy", proxy}});
        EXPECT_EQ(t.uploads().size(), c.uploads);
        if (!c.error) {
            ASSERT_TRUE(saved.ok()) << saved.error().message;
            EXPECT_NE(t.stored(), old_text);
            const auto route = egress::get_telegram_proxy_route();
            ASSERT_TRUE(route.has_value());
            // The proxies differ from row to row, so the port is enough to tell the new route from
            // the old one, which has port 1080.
            EXPECT_EQ(route->port, egress::normalize_tg_proxy_url(proxy)->port);
            continue;
        }
        ASSERT_FALSE(saved.ok()) << saved->dump();
        EXPECT_EQ(saved.error().kind, c.error->kind) << saved.error().message;
        // A message ending in a colon and a blank is followed by a cause that may vary, so only
        // its beginning is compared. An empty message leaves the kind as the one check.
        if (c.error->message.ends_with(": ")) {
            EXPECT_TRUE(saved.error().message.starts_with(c.error->message))
                << saved.error().message;
        } else if (!c.error->message.empty()) {
            EXPECT_EQ(saved.error().message, c.error->message);
        }
        // This holds even for the row whose upload succeeded: the local entry and the route stay
        // old although the server has already received the new record.
        EXPECT_EQ(t.h.secrets->peek("tg-proxy"), old_text);
        EXPECT_EQ(egress::get_telegram_proxy_route(), old_route);
    }
}

// The API key command refuses a member at the start. Here the refusal comes after the check, so
// the proxy and Fragment are both contacted and just the upload is missing.
TEST_F(TgProxyCommands, MemberRunsTheWholeCheckBeforeTheRefusal) {
    h.set_session(proxy_member_session);
    const CommandResult saved = call("tgproxy_save", {{"proxy", text_of(socks)}});
    EXPECT_EQ(saved,
              CommandResult(AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    EXPECT_TRUE(reached_telegram(socks));
    EXPECT_EQ(fragment.log().size(), 1u);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(TgProxyCommands, TakeOverOfTheAccountsProxy) {
    // With no account proxy set there is nothing to take over, which is an Invalid error and not a
    // failed check.
    EXPECT_EQ(call("tgproxy_from_zuvelo"),
              CommandResult(AppError{ErrorKind::Invalid, std::string(zuvelo_proxy_missing_text)}));

    // An HTTP account proxy with a login is tried as SOCKS5 on the same port and login.
    egress::set_account_proxy(ProxyAddress{ProxyScheme::Http, "127.0.0.1", socks_with_login.port(),
                                           Credentials{"user", "pw"}});
    const CommandResult taken = call("tgproxy_from_zuvelo");
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    const std::string label = "127.0.0.1:" + std::to_string(socks_with_login.port());
    EXPECT_EQ((*taken)["label"], label);
    ASSERT_TRUE(stored().has_value());
    // The login is kept in the stored url but not in the label. The closing quote in the expected
    // text proves that nothing follows the port.
    EXPECT_TRUE(stored()->starts_with(R"({"url":"socks5h://user:pw@)" + label + "\"")) << *stored();
    // The proxy saw the login, so it was really used for the connection and not merely copied into
    // the record.
    EXPECT_EQ(socks_with_login.log().back().username, "user");

    // A port that speaks only HTTP: the IP report through it as SOCKS5 fails.
    egress::testing::GreetingListener http_only("HTTP/1.1 400 Bad Request\r\n\r\n");
    // The listener answers the SOCKS5 greeting with HTTP text, whose first byte is not the version
    // number 5. The failure gets its own message instead of the general one about a lost
    // connection.
    egress::set_account_proxy(
        ProxyAddress{ProxyScheme::Http, "127.0.0.1", http_only.port(), Credentials{"user", "pw"}});
    EXPECT_EQ(
        call("tgproxy_from_zuvelo"),
        CommandResult(AppError{ErrorKind::Rejected, std::string(zuvelo_proxy_not_socks_text)}));

    // A working SOCKS5 proxy, so the country in the report is the one reason left for the refusal.
    egress::set_account_proxy(
        ProxyAddress{ProxyScheme::Socks5, "127.0.0.1", socks.port(), std::nullopt});
    h.server.set_ip_report(report_from("RU"));
    EXPECT_EQ(call("tgproxy_from_zuvelo"),
              CommandResult(AppError{ErrorKind::Rejected, std::string(zuvelo_proxy_russian_text)}));
    EXPECT_EQ(uploads().size(), 1u) << "only the first take-over was stored";
}

TEST_F(TgProxyCommands, ClearUploadsNullEvenWithNothingStored) {
    // The order matters: the first round clears an empty store, and the second saves a proxy and
    // then clears it. Both must end in the same state and send the same null.
    for (const bool had : {false, true}) {
        SCOPED_TRACE(had);
        if (had) {
            ASSERT_TRUE(call("tgproxy_save", {{"proxy", text_of(socks)}}).ok());
        }
        // Counted after the save, which makes an upload of its own in the second round.
        const std::size_t before = uploads().size();
        const CommandResult cleared = call("tgproxy_clear");
        ASSERT_TRUE(cleared.ok()) << cleared.error().message;
        EXPECT_EQ(cleared->dump(), nothing);
        ASSERT_EQ(uploads().size(), before + 1);
        EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(egress::get_telegram_proxy_route(), std::nullopt);
        EXPECT_EQ(call("tgproxy_status")->dump(), nothing);
    }
    // Clearing is refused to a member as well, even though nothing is stored at this point.
    h.set_session(proxy_member_session);
    EXPECT_EQ(call("tgproxy_clear"),
              CommandResult(AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
}

TEST_F(TgProxyCommands, StatusAndLookupReadOnlyAUsableRecord) {
    // The JSON is valid, but the scheme is socks5 and a usable record has socks5h. Status shows it
    // as nothing, and the lookup fails with a Proxy error instead of handing out the address.
    ASSERT_TRUE(
        h.secrets->write("tg-proxy", R"({"url":"socks5://1.2.3.4:1080","label":"x"})").ok());
    EXPECT_EQ(call("tgproxy_status")->dump(), nothing);
    const auto missing = h.run(require_tg_proxy_url(h.app()));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::Proxy);
    // The scheme is now right and the other fields are missing. They read as null and do not spoil
    // the record.
    ASSERT_TRUE(
        h.secrets->write("tg-proxy", R"({"url":"socks5h://1.2.3.4:1080","label":"x"})").ok());
    EXPECT_EQ(call("tgproxy_status")->dump(),
              R"({"label":"x","ip":null,"country":null,"checkedAt":null})");
    // The good record is still in the store, so the empty view comes from the failed read alone.
    h.secrets->fail(MemorySecretStore::Operation::Read, "locked");
    EXPECT_EQ(call("tgproxy_status")->dump(), nothing) << "a store failure reads as nothing";
}

TEST(TgProxyStartUp, LoadsTheRouteOfTheStoredRecord) {
    const struct {
        const char* name;
        // With no text the entry is not written at all, which is different from an entry that
        // cannot be parsed.
        std::optional<std::string> text;
        bool read_fails;
        std::optional<ProxyAddress> route;
    } cases[] = {
        {"nothing", std::nullopt, false, std::nullopt},
        {"login_decoded_again", R"({"url":"socks5h://us%40er:pw@1.2.3.4:1080"})", false,
         ProxyAddress{ProxyScheme::Socks5h, "1.2.3.4", 1080, Credentials{"us@er", "pw"}}},
        {"other_scheme", R"({"url":"socks5://1.2.3.4:1080"})", false, std::nullopt},
        {"not_json", "socks5h://1.2.3.4:1080", false, std::nullopt},
        {"store_fails", R"({"url":"socks5h://1.2.3.4:1080"})", true, std::nullopt},
    };
    // One row loads a route. Its url holds us%40er, and the route must carry us@er, the decoded
    // login. In the other rows the result is no route, so the old one on port 9 has to be removed
    // and not kept as a fallback.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever was routed before is replaced.
        egress::set_telegram_proxy_route(ProxyAddress{ProxyScheme::Socks5h, "9.9.9.9", 9, {}});
        MemorySecretStore store;
        if (c.text) {
            ASSERT_TRUE(store.write("tg-proxy", *c.text).ok());
        }
        // Set after the write above. The record is valid, so this row would load a route if the
        // read worked.
        if (c.read_fails) store.fail(MemorySecretStore::Operation::Read, "locked");
        load_telegram_proxy(store);
        EXPECT_EQ(egress::get_telegram_proxy_route(), c.route);
    }
    // No world is built in this test, so no destructor clears the process-wide route for the tests
    // that follow.
    egress::set_telegram_proxy_route(std::nullopt);
}

}  // namespace
}  // namespace zl::app::testing

// The Fragment sign-in commands on the fake program server, with a stand-in browser (a
// script that points the program at the stand-in DevTools endpoint) on the virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/session/cdp.hpp"
#include "desktop/session/tests/cdp_fake.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/telegram/fragment.hpp"
#include "desktop/telegram/secrets.hpp"
#include "libs/ton/tests/hex.hpp"
#include "zuvelo/client.hpp"

namespace zl::app::testing {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using nlohmann::json;
using DevReply = FakeDevTools::Reply;
using Cookies = std::vector<CdpCookie>;

constexpr const char* login_upload_path = "/api/v1/cloud/telegram";
const json status = {{"ready", true}, {"cookies", true}};
const std::string tenant(ton::testing::tenant_phrase);
// A sound twelve-word phrase that gives no wallet under the "ton" scheme of the defaults.
const std::string bip39_only =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// Three of the four cookies of a finished sign-in: with these alone a poll counts as Telegram
// connected and the wallet not yet. One domain has a leading dot, so both spellings of the site's
// domain are exercised.
const Cookies telegram_only = {{"stel_ssid", "s", "fragment.com"},
                               {"stel_dt", "-180", "fragment.com"},
                               {"stel_token", "t", ".fragment.com"}};
// The same list plus "stel_ton_token", the one difference that turns the wallet half of the pair
// to true and lets the sign-in finish.
const Cookies complete = {{"stel_ssid", "s", "fragment.com"},
                          {"stel_dt", "-180", "fragment.com"},
                          {"stel_token", "t", ".fragment.com"},
                          {"stel_ton_token", "w", "fragment.com"}};
// The stored form of `complete`: name=value pairs joined with "; " in the order of the list, the
// domains left out. Reordering `complete` means reordering this line too.
const char* complete_line = "stel_ssid=s; stel_dt=-180; stel_token=t; stel_ton_token=w";

// Builds the result of one Storage.getCookies answer. The list starts as an explicit array so that
// no cookies gives {"cookies":[]} and not null.
json cookie_list(const Cookies& cookies) {
    json list = json::array();
    for (const auto& c : cookies) {
        list.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}});
    }
    return {{"cookies", list}};
}

// Reads go to the store until the first write of the Telegram secrets; after it they fail.
class FailReadsAfterWrite final : public core::SecretStore {
  public:
    explicit FailReadsAfterWrite(std::shared_ptr<core::MemorySecretStore> inner)
        : inner_(std::move(inner)) {}
    core::Result<std::optional<std::string>, core::StoreError> read(
        std::string_view entry) override {
        if (written_) return core::StoreError{"хранилище заблокировано"};
        return inner_->read(entry);
    }
    core::Result<void, core::StoreError> write(std::string_view entry,
                                               std::string_view text) override {
        auto done = inner_->write(entry, text);
        // The flag goes up after the inner write, so the new text is already in the inner store
        // when reads begin to fail. Writes of other entries leave reads working.
        if (entry == telegram_secrets_entry) written_ = true;
        return done;
    }
    core::Result<void, core::StoreError> remove(std::string_view entry) override {
        return inner_->remove(entry);
    }

  private:
    // Shared with the test, which can still look at the entry through the inner store while reads
    // through this wrapper fail.
    std::shared_ptr<core::MemorySecretStore> inner_;
    std::atomic<bool> written_{false};
};

// Runs the Fragment commands against a scripted server, a shell script in place of the browser and
// a fake DevTools endpoint. A test first puts secrets in with store() and sets the cookie answers
// with polls(), then runs a command with call(), and last compares the stored secrets, the uploads
// and the events the main window received.
class FragmentLoginTest : public ::testing::Test {
  protected:
    FragmentLoginTest() {
        register_fragment_commands(table_, h_.app());
        h_.server.script_command("telegram.status", {.result = status});
        h_.app().seams().focus_main_window = [this] { ++focused_; };
        // The stand-in browser: writes the endpoint's port file into its profile, then
        // lingers a little as a browser would.
        const fs::path script = h_.base.dir.path() / "browser.sh";
        std::ofstream out(script);
        // The script leaves a mark that it ran, takes the profile folder from its --user-data-dir
        // argument and writes two lines there: the endpoint's port, then its path. It does not
        // create the folder, so the program must have done so before the start. The final exec
        // replaces the shell, so the process the program started is the sleep itself and no child
        // is left behind when it is ended.
        out << "#!/bin/sh\n"
            << "echo started >> '" << started_file().string() << "'\n"
            << "for a; do case \"$a\" in --user-data-dir=*) dir=\"${a#--user-data-dir=}\";; "
               "esac; done\n"
            << "printf '" << fake_.port() << "\\n"
            << fake_.path() << "\\n' > \"$dir/DevToolsActivePort\"\nexec sleep 3\n";
        // Closed before anything runs it: the text must be on disk in full, and Linux refuses to
        // execute a file that is still open for writing.
        out.close();
        ::chmod(script.c_str(), 0755);
        ::setenv("ZUVELO_BROWSER", script.c_str(), 1);
        ::setenv("ZUVELO_BROWSER_FLAGS", "", 1);
        // The flag is read at each request, so a test may set it after the fixture is built.
        fake_.on("Browser.getVersion", [this](const json&) {
            if (version_fails_) return DevReply::error();
            return DevReply::ok({{"product", "Chrome/131.0"}, {"userAgent", "FakeChrome/131"}});
        });
    }
    // The environment belongs to the whole process: left set, these variables would point later
    // tests at this fixture's script.
    ~FragmentLoginTest() override {
        ::unsetenv("ZUVELO_BROWSER");
        ::unsetenv("ZUVELO_BROWSER_FLAGS");
    }

    // The script appends to this file on each run, so its existence alone tells whether a browser
    // was started at any time in the test.
    fs::path started_file() const { return h_.base.dir.path() / "started.txt"; }
    fs::path profile() { return *h_.app().folders().local_folder() / "FragmentLogin"; }
    bool browser_started() const { return fs::exists(started_file()); }

    // The browser answers one cookie list per poll; after the last the seller closed it.
    void polls(std::vector<Cookies> answers) {
        // The count is shared so that copies of the handler go on counting together, and the
        // answers are captured by value because the handler outlives this call. With
        // polls({complete}) the first request gets the full list and the second closes the
        // connection; an empty vector closes at the first.
        auto answered = std::make_shared<std::atomic<std::size_t>>(0);
        fake_.on("Storage.getCookies", [answers, answered](const json&) {
            const std::size_t n = (*answered)++;
            if (n >= answers.size()) return DevReply::close();
            return DevReply::ok(cookie_list(answers[n]));
        });
    }
    // Writes straight to the harness's memory store, past any wrapper a test gives to the cloud.
    void store(const Secrets& secrets) {
        ASSERT_TRUE(
            h_.secrets->write(telegram_secrets_entry, serialize_telegram_secrets(secrets)).ok());
    }
    // Gives nullopt when the entry is absent, which differs from an entry whose fields are all
    // empty.
    std::optional<Secrets> stored() {
        auto text = h_.secrets->peek(telegram_secrets_entry);
        if (!text) return std::nullopt;
        return parse_telegram_secrets(*text);
    }

    // Commands talk to a loopback fake and a stand-in browser: each clock step leaves them
    // a moment of real time.
    CommandResult call(std::string_view name) {
        // Calls the command as the main window would, with an empty argument object, and blocks
        // until it ends. The task gets the context by reference, so `ctx` has to stay in scope for
        // the whole run.
        auto entry = table_.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, JsonValue::object(), {}},
            std::vector<IpcHeader>{}, "main", h_.app().states(), h_.app().events());
        return run_on_virtual_clock(
            h_.runtime, h_.clock(), (*entry.task)(*ctx),
            {.step = std::chrono::milliseconds(100), .grace = std::chrono::milliseconds(10)});
    }
    // Payloads in the order they arrived, gathered over the whole test and not per command.
    std::vector<std::string> pairs() {
        std::vector<std::string> out;
        for (const auto& event : h_.base.main_window->received()) {
            if (event.name == "fragment-login") out.push_back(event.payload);
        }
        return out;
    }
    // Looks for the text as a plain substring of the raw payload, without parsing it.
    bool journalled(std::string_view text) {
        for (const auto& event : h_.base.main_window->received()) {
            if (event.name == "automation-entry" && event.payload.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    CloudHarness h_;
    CommandTable table_{command_specs()};
    FakeDevTools fake_;
    std::atomic<int> focused_{0};
    std::atomic<bool> version_fails_{false};
};

// Compared as whole strings, so the order of the keys and the lack of spaces are part of what is
// checked.
const char* none_pair = R"({"telegram":false,"wallet":false})";
const char* telegram_pair = R"({"telegram":true,"wallet":false})";
const char* both_pair = R"({"telegram":true,"wallet":true})";

TEST_F(FragmentLoginTest, WithoutAUsableWalletNoBrowserStarts) {
    struct Case {
        const char* name;
        std::optional<Secrets> secrets;
    };
    // The order matters: nothing clears the store between cases, so the one without secrets has to
    // come first, and each later one overwrites the entry.
    const Case cases[] = {
        {"no secrets", std::nullopt},
        {"an API key only", Secrets{.api_key = "k"}},
        {"a phrase with no wallet under the section's scheme", Secrets{.mnemonic = bip39_only}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.secrets) store(*c.secrets);
        const auto refused = call("telegram_fragment_login");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(refused.error().message, "Сначала подключите TON-кошелёк в лаунчере");
    }
    // Checked after the loop, so these hold for all the cases together.
    EXPECT_FALSE(browser_started());
    EXPECT_TRUE(pairs().empty());
    EXPECT_TRUE(h_.server.bodies("POST", login_upload_path).empty());
}

TEST_F(FragmentLoginTest, CompleteSessionIsStoredUploadedAndAnswered) {
    store({.mnemonic = tenant, .api_key = "key-1"});
    // Four polls but three events: the empty list gives the first pair, the first telegram_only
    // the second, its repeat changes nothing and sends nothing, and `complete` gives the last.
    polls({{}, telegram_only, telegram_only, complete});
    const auto answered = call("telegram_fragment_login");
    ASSERT_TRUE(answered.ok()) << answered.error().message;
    EXPECT_EQ(*answered, status);
    EXPECT_EQ(pairs(), (std::vector<std::string>{none_pair, telegram_pair, both_pair}));
    // Only the cookies and the agent are new; the phrase and the API key stored beforehand must
    // survive the sign-in.
    const Secrets expected{tenant, complete_line, "key-1", "FakeChrome/131"};
    EXPECT_EQ(stored(), expected);
    const auto uploads = h_.server.bodies("POST", login_upload_path);
    ASSERT_EQ(uploads.size(), 1u);
    // The secrets travel as one serialized string under "value", not as a nested object.
    EXPECT_EQ(uploads[0], (json{{"value", serialize_telegram_secrets(expected)}}));
    EXPECT_TRUE(journalled("Подключён вход в Fragment"));
    EXPECT_EQ(focused_.load(), 1);
    EXPECT_EQ(fake_.count("Browser.close"), 1u);
    // The profile stays for the next sign-in.
    EXPECT_TRUE(fs::is_directory(profile()));
}

TEST_F(FragmentLoginTest, FailingVersionStoresTheDefaultAgent) {
    store({.mnemonic = tenant});
    // A browser that will not tell its version does not fail the sign-in; the program's own agent
    // is stored in place of the browser's.
    version_fails_ = true;
    polls({complete});
    ASSERT_TRUE(call("telegram_fragment_login").ok());
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->agent, market::browser_user_agent());
    EXPECT_EQ(stored()->cookies, complete_line);
}

TEST_F(FragmentLoginTest, ClosedBrowserRefusesAndStoresNothing) {
    const Secrets before{.mnemonic = tenant, .cookies = "old", .agent = "OldAgent"};
    store(before);
    // One poll with Telegram connected, then the connection closes. Because only the wallet step
    // was left, the refusal asks for that step, whereas closing before any cookie ends as
    // Cancelled in the test of two logins.
    polls({telegram_only});
    const auto refused = call("telegram_fragment_login");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message, fragment::connect_ton_text);
    // The earlier cookies and agent stay as they were: an unfinished sign-in must not cost the
    // seller the old one.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(focused_.load(), 1) << "the main window comes back on failure too";
    EXPECT_TRUE(h_.server.bodies("POST", login_upload_path).empty());
}

TEST_F(FragmentLoginTest, FailingRestoreAfterTheStoreKeepsTheCookies) {
    store({.mnemonic = tenant});
    // The wrapper starts with reads working, so the command can still find the phrase. Its own
    // write of the cookies then makes the next read fail, which ends the command with a storage
    // error before the upload, while the cookies are already kept.
    h_.cloud->set_secret_store(std::make_shared<FailReadsAfterWrite>(h_.secrets));
    polls({complete});
    const auto refused = call("telegram_fragment_login");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Storage);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->cookies, complete_line);
    EXPECT_TRUE(h_.server.bodies("POST", login_upload_path).empty());
}

TEST_F(FragmentLoginTest, SecondLoginMeanwhileIsAConflict) {
    store({.mnemonic = tenant});
    // The first run polls an empty browser until the test lets it go.
    std::atomic<bool> release{false};
    // An empty list is a valid answer that completes nothing, so the first run keeps polling until
    // `release` turns the answer into a closed connection.
    fake_.on("Storage.getCookies", [&release](const json&) {
        if (release) return DevReply::close();
        return DevReply::ok(cookie_list({}));
    });
    auto entry = table_.find("telegram_fragment_login");
    // Built by hand because call() would block until the login ends. The context must outlive
    // `first`, whose task holds a reference to it.
    auto ctx = std::make_shared<CommandContext>(
        "telegram_fragment_login", entry.spec, CallBody{false, JsonValue::object(), {}},
        std::vector<IpcHeader>{}, "main", h_.app().states(), h_.app().events());
    auto first = boost::asio::co_spawn(h_.runtime.executor(), boxed((*entry.task)(*ctx)),
                                       boost::asio::use_future);
    // Drive the clock for the first run until it polls; each step leaves the stand-in
    // browser a moment to answer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A second poll shows that the first login is inside its polling loop, so the next call surely
    // meets a login in progress.
    while (!fake_.wait_for_count("Storage.getCookies", 2, std::chrono::milliseconds(10))) {
        if (std::chrono::steady_clock::now() > limit) {
            release = true;
            FAIL() << "the first sign-in never polled the browser twice";
        }
        // The clock moves only when something is waiting on it; otherwise virtual time would run
        // ahead while the first run is busy with real input and output.
        if (h_.clock().wait_for_waiters(1, std::chrono::milliseconds(5))) {
            h_.clock().advance(std::chrono::milliseconds(100));
        }
    }
    // This call drives the same clock, so the first run goes on polling meanwhile, but it cannot
    // end while `release` is false.
    const auto second = call("telegram_fragment_login");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::Conflict);
    release = true;
    // The first run's pauses are on the virtual clock, so it reaches the poll that closes only if
    // the clock is driven on.
    const auto ended =
        *finish_on_virtual_clock(h_.clock(), std::move(first),
                                 {std::chrono::milliseconds(100), std::chrono::milliseconds(10)});
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().kind, ErrorKind::Cancelled);
    // Once it is over, the next one may start.
    polls({complete});
    // Shows that a cancelled login also gives up its hold, not only a successful one.
    EXPECT_TRUE(call("telegram_fragment_login").ok());
}

TEST_F(FragmentLoginTest, ForgetDropsTheCookiesKeepsTheAgentAndRemovesTheProfile) {
    struct Case {
        const char* name;
        std::optional<Secrets> before;
        std::optional<Secrets> after;
    };
    // The last case relies on the one before it: that one leaves no entry, and nothing is stored
    // for the last.
    const Case cases[] = {
        {"signed in", Secrets{tenant, complete_line, std::nullopt, "FakeChrome/131"},
         Secrets{tenant, std::nullopt, std::nullopt, "FakeChrome/131"}},
        // Nothing else to keep: the entry goes, and the server hears so.
        {"cookies only", Secrets{std::nullopt, complete_line, std::nullopt, "A"}, std::nullopt},
        {"never signed in", std::nullopt, std::nullopt},
    };
    std::size_t uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) store(*c.before);
        // Made anew for each case since the command removes it. The nested file makes sure that a
        // folder with contents goes too.
        fs::create_directories(profile() / "Default");
        std::ofstream(profile() / "Default" / "Cookies") << "site data";
        const auto answered = call("telegram_fragment_forget");
        ASSERT_TRUE(answered.ok()) << answered.error().message;
        EXPECT_EQ(*answered, status);
        EXPECT_EQ(stored(), c.after);
        const auto bodies = h_.server.bodies("POST", login_upload_path);
        // Every case adds exactly one upload, even the one with nothing stored, so the totals run
        // 1, 2, 3.
        ASSERT_EQ(bodies.size(), ++uploads);
        // The server gets null exactly when no entry remains: text in the first case, null in the
        // other two.
        EXPECT_EQ(bodies.back()["value"].is_null(), !c.after.has_value());
        // The removal runs in the background.
        for (int i = 0; i < 1000 && fs::exists(profile()); ++i) {
            // Up to 1000 waits of 5 ms, about five seconds, before the check below gives up on the
            // removal.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(fs::exists(profile()));
    }
}

TEST_F(FragmentLoginTest, MemberIsRefusedBeforeAnything) {
    store({.mnemonic = tenant, .cookies = "c"});
    h_.set_session(ServerSession{"test-token", 42, true, nullptr});
    fs::create_directories(profile());
    // Taken after store(), so the test's own write cannot blur the comparison: an equal count
    // afterwards means the refusal came before the secrets were touched.
    const std::size_t calls = h_.secrets->calls();
    for (const char* command : {"telegram_fragment_login", "telegram_fragment_forget"}) {
        const auto refused = call(command);
        ASSERT_FALSE(refused.ok()) << command;
        EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden) << command;
    }
    EXPECT_EQ(h_.secrets->calls(), calls);
    EXPECT_FALSE(browser_started());
    EXPECT_TRUE(fs::exists(profile()));
    // Looked at after the count has been compared, so this look cannot affect it.
    EXPECT_EQ(stored()->cookies, "c");
}

}  // namespace
}  // namespace zl::app::testing

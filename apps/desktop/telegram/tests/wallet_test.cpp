// The wallet commands against the fake program server and a fake toncenter reached through
// a SOCKS5 fake standing in for the seller's Telegram proxy, on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/telegram/secrets.hpp"
#include "desktop/telegram/tgproxy.hpp"
#include "desktop/telegram/wallet.hpp"
#include "egress/tg_proxy.hpp"
#include "ton/tests/hex.hpp"
#include "ton/tests/ton_fixture.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/toncenter/fake_toncenter.hpp"

namespace zl::app::testing {
namespace {

using autopilot::WalletScheme;
using autopilot::WalletVersion;
using core::AppError;
using core::ErrorKind;

using ton::testing::tenant_multi_v4;
using ton::testing::tenant_multi_w5;
using ton::testing::tenant_ton_v4;
using ton::testing::tenant_ton_w5;
// One phrase yields four wallets here, two versions under two schemes. The scan asks them in the
// order ton_w5, ton_v4, multi_w5, multi_v4, and the expectations below depend on that order.
constexpr const char* ton_w5 = tenant_ton_w5;
constexpr const char* ton_v4 = tenant_ton_v4;
constexpr const char* multi_w5 = tenant_multi_w5;
constexpr const char* multi_v4 = tenant_multi_v4;
const std::string phrase(ton::testing::tenant_phrase);
constexpr const char* wallet_upload_path = "/api/v1/cloud/telegram";
constexpr const char* secrets_entry = "telegram-secrets";
// Stands for a signed-in team member who does not own the account: save and forget answer it with
// Forbidden, while the balance command still runs.
const ServerSession member_session{"test-token", 42, true, nullptr};

// The phrase as a seller pastes it from a numbered list, in capitals.
std::string pasted_phrase() {
    // Splitting on whitespace and numbering from 1 gives text such as "1. ABANDON  2. ABANDON",
    // with a line break after every fourth word. A save has to strip the numbers, the dots and the
    // capitals to get the phrase back.
    std::istringstream words(phrase);
    std::string out;
    std::string word;
    for (int n = 1; words >> word; ++n) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += std::to_string(n) + ". " + word + (n % 4 == 0 ? "\n" : "  ");
    }
    return out;
}

// Builds the exact text of the stored secrets record, since the tests compare it as a string with
// both the credential entry and the upload. A missing value is written as null, so all four keys
// are present in every record.
std::string secrets_text(const std::optional<std::string>& mnemonic,
                         const std::optional<std::string>& cookies = std::nullopt,
                         const std::optional<std::string>& api_key = std::nullopt) {
    const auto value = [](const std::optional<std::string>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    // The ordered type keeps the keys as listed; a plain json object would sort them and the text
    // comparisons would fail.
    nlohmann::ordered_json record = {{"mnemonic", value(mnemonic)},
                                     {"cookies", value(cookies)},
                                     {"api_key", value(api_key)},
                                     {"agent", nullptr}};
    return record.dump();
}

// A complete world for one scenario: harness, command table, fake toncenter and SOCKS5 fake. It is
// kept apart from the gtest fixture so that table-driven tests can build a fresh one per case and
// no secrets, requests or events leak between cases.
struct WalletWorld {
    WalletWorld() {
        // Has to be in place before a command asks for the state, because tg_proxy_state would
        // otherwise create one from environment variables. This one carries the test CA file.
        h.app().states().manage(std::make_shared<TgProxyState>(
            std::string(egress::fragment_home_url), fakes::test_ca().ca_file()));
        register_wallet_commands(table, h.app());
        // The client keeps using the real host name and port; the SOCKS5 fake sends that
        // connection to the local fake's port instead.
        socks.forward("toncenter.com", 443, ton.port());
        store_proxy();
    }

    // Stores a record holding nothing but the url, which is enough for the wallet commands. It is
    // a separate void function because gtest's ASSERT macros cannot be used inside a constructor.
    void store_proxy() {
        const std::string record = R"({"url":")" + socks.url() + R"("})";
        ASSERT_TRUE(h.secrets->write("tg-proxy", record).ok());
    }
    void store_secrets(const std::string& text) {
        ASSERT_TRUE(h.secrets->write(secrets_entry, text).ok());
    }
    // Changes three Telegram fields on a copy of the settings and puts the copy back directly.
    // This sends no "settings-updated" event, so the event counts in the tests come from the
    // commands alone.
    void set_wallet(WalletVersion version, WalletScheme scheme, bool enabled = false) {
        auto settings = snapshot_settings(*h.settings);
        settings.telegram.version = version;
        settings.telegram.scheme = scheme;
        settings.telegram.enabled = enabled;
        replace_settings(*h.settings, std::move(settings));
    }
    // Takes a new snapshot on each call, so a test sees what the last command left rather than an
    // older copy.
    autopilot::Telegram telegram() const { return snapshot_settings(*h.settings).telegram; }

    // Runs a command through its table entry as the window "main" would, and returns when its task
    // has finished. The virtual clock moves in 100 ms steps, so a 1.1 s pause is 11 steps and
    // costs no real waiting.
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        auto entry = table.find(name);
        // The task receives the context by reference, so the pointer is held in a local that
        // outlives the run.
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", h.app().states(), h.app().events());
        return run_on_virtual_clock(h.runtime, h.clock(), (*entry.task)(*ctx),
                                    {.step = std::chrono::milliseconds(100)});
    }
    // Bodies the server received for the telegram secrets; an empty result is how a test shows
    // that nothing was sent.
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", wallet_upload_path);
    }
    // Besides collecting the messages, this checks each entry's area and level, so a test that
    // reads the journal also fails on a wrongly filed entry. EXPECT is used because ASSERT needs a
    // void function.
    std::vector<std::string> journal() {
        std::vector<std::string> out;
        for (const auto& entry : h.app().states().get<Automation>()->local_entries()) {
            EXPECT_EQ(entry.area, JournalArea::Telegram);
            EXPECT_EQ(entry.level, JournalLevel::Info);
            out.push_back(entry.message);
        }
        return out;
    }
    // Lists the address of each request to one route, in order and with repeats, so a lookup tried
    // five times appears five times.
    std::vector<std::string> asked(std::string_view route) const {
        std::vector<std::string> out;
        for (const auto& request : ton.requests()) {
            if (request.route == route) out.push_back(request.address);
        }
        return out;
    }
    // Milliseconds between neighbouring requests, so four requests give three gaps.
    std::vector<long> gaps() const { return times.gaps(); }

    // Members are built in this order and destroyed in reverse. The request timer refers to both
    // the fake toncenter and the harness clock, so it has to come after them.
    CloudHarness h;
    CommandTable table{command_specs()};
    fakes::FakeToncenter ton;
    fakes::Socks5Server socks;
    ton::testing::RequestTimes times{ton, h.clock()};
};

struct WalletCommands : ::testing::Test, WalletWorld {};

// Builds the exact JSON text of a wallet view, key order included, because callers compare it with
// a dump. The balance and usdt arguments go in unquoted, so a caller passes "3.0" or "null" as the
// literal JSON value.
std::string view(const char* address, const char* version, const char* scheme, const char* balance,
                 const char* usdt, bool active) {
    return std::string(R"({"address":")") + address + R"(","version":")" + version +
           R"(","scheme":")" + scheme + R"(","balance":)" + balance + R"(,"usdt":)" + usdt +
           R"(,"active":)" + (active ? "true" : "false") + "}";
}

// The funded wallet is still uninitialized, so the scan has to recognise it by its balance and not
// by its state. The 3000000000 units become 3.0 in the view, and active stays false.
TEST_F(WalletCommands, SaveFindsTheFundedWalletAndStoresThePhrase) {
    ton.account(ton_v4, {"3000000000", "uninitialized"});
    const CommandResult saved = call("telegram_wallet_save", {{"mnemonic", pasted_phrase()}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->dump(), view(ton_v4, "v4r2", "ton", "3.0", "null", false));

    // Four lookups in the scan's order, 1.1 s apart, through the proxy.
    EXPECT_EQ(asked("address"), (std::vector<std::string>{ton_w5, ton_v4, multi_w5, multi_v4}));
    EXPECT_EQ(gaps(), (std::vector<long>{1100, 1100, 1100}));
    EXPECT_FALSE(socks.log().empty());

    // The choice is checked twice, in the settings in memory and in the file on disk, so a save
    // that skipped either one would fail.
    EXPECT_EQ(telegram().version, WalletVersion::V4r2);
    EXPECT_EQ(telegram().scheme, WalletScheme::Ton);
    std::ifstream file(h.settings->path());
    const auto written = nlohmann::json::parse(file);
    EXPECT_EQ(written["telegram"]["version"], "v4r2");
    EXPECT_EQ(written["telegram"]["scheme"], "ton");
    EXPECT_EQ(h.count_events("settings-updated"), 1u);

    EXPECT_EQ(journal(), (std::vector<std::string>{"Подключён TON-кошелёк " + std::string(ton_v4) +
                                                   " (v4R2, фраза TON)"}));
    // The phrase was pasted with numbers and capitals but is stored in its clean form, and the
    // server gets the same text as the credential entry.
    EXPECT_EQ(h.secrets->peek(secrets_entry), secrets_text(phrase));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", secrets_text(phrase)}}));
}

// Saving replaces the phrase alone: the cookies and the API key already in the record survive.
TEST_F(WalletCommands, SaveKeepsTheOtherSecretsAndSendsTheStoredKey) {
    // The key has spaces around it on purpose. Requests must carry it trimmed, as "KEY-9", while
    // the record keeps it as it was typed.
    store_secrets(secrets_text("old words", "c=1", " KEY-9 "));
    // A zero balance with an active state still counts as a wallet in use, so the scan picks this
    // one over the first in the list.
    ton.account(multi_w5, {"0", "active"});
    const CommandResult saved = call("telegram_wallet_save", {{"mnemonic", phrase}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->dump(), view(multi_w5, "v5r1", "multichain", "0.0", "null", true));
    EXPECT_EQ(h.secrets->peek(secrets_entry), secrets_text(phrase, "c=1", " KEY-9 "));
    for (const auto& request : ton.requests()) EXPECT_EQ(request.api_key, "KEY-9");
    EXPECT_EQ(journal().at(0),
              "Подключён TON-кошелёк " + std::string(multi_w5) + " (W5, мультивалютная фраза)");
}

TEST_F(WalletCommands, SaveWithNothingInUseTakesTheFirstWallet) {
    // Every lookup answers, each with an empty wallet.
    set_wallet(WalletVersion::V4r2, WalletScheme::Multichain);
    const CommandResult saved = call("telegram_wallet_save", {{"mnemonic", phrase}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->dump(), view(ton_w5, "v5r1", "ton", "0.0", "null", false));
    EXPECT_EQ(telegram().version, WalletVersion::V5r1);
    EXPECT_EQ(telegram().scheme, WalletScheme::Ton);
    EXPECT_EQ(h.secrets->peek(secrets_entry), secrets_text(phrase));
}

// When a lookup failed and no wallet that answered is in use, nothing says which wallet
// holds the money: choosing one would move the seller off a funded wallet while reporting
// success. A funded wallet that answered is chosen whatever else failed.
TEST_F(WalletCommands, SaveWithABlindChoiceRefusesAndStoresNothing) {
    using fakes::FakeToncenter;
    // In scan order, because the loop below pairs each address with the answers at the same index.
    const std::vector<std::string> all = {ton_w5, ton_v4, multi_w5, multi_v4};
    const std::string overload =
        "сеть TON: toncenter перегружен запросами, попробуйте через минуту или добавьте ключ "
        "toncenter";
    // A reply with status 200 and an error in its body fails the lookup at once, so one is enough.
    // Status 429 is retried, and it takes five of them to make a lookup give up.
    const auto fails = [](const char* error) {
        return std::vector<fakes::Response>{
            FakeToncenter::json(200, std::string(R"({"ok":false,"error":")") + error + R"("})")};
    };
    // An empty answer list scripts nothing for that wallet, so the fake answers from its account
    // data: 3 TON for ton_v4 and nothing for the others.
    const struct {
        const char* name;
        std::vector<std::vector<fakes::Response>> answers;  // per wallet, in scan order
        CommandResult expected;
    } cases[] = {
        {"every lookup overloaded",
         std::vector<std::vector<fakes::Response>>(
             4, std::vector<fakes::Response>(5, FakeToncenter::json(429, "{}"))),
         AppError{ErrorKind::Rejected, overload}},
        {"the first failure is the one shown",
         {fails("first"), fails("second"), fails("third"), fails("fourth")},
         AppError{ErrorKind::Rejected, "сеть TON: first"}},
        // The funded v4R2 is the second lookup: it failed, and only an empty wallet answered.
        {"only the last, empty lookup answers",
         {fails("first"), fails("second"), fails("third"), {}},
         AppError{ErrorKind::Rejected, "сеть TON: first"}},
        {"one lookup failed, the others answered empty",
         {{}, fails("second"), {}, {}},
         AppError{ErrorKind::Rejected, "сеть TON: second"}},
        {"the funded wallet answered while the others failed",
         {fails("first"), {}, fails("third"), fails("fourth")},
         JsonValue::parse(view(ton_v4, "v4r2", "ton", "3.0", "null", false))},
        {"the funded wallet answered after an empty one, the last failed",
         {{}, {}, {}, fails("fourth")},
         JsonValue::parse(view(ton_v4, "v4r2", "ton", "3.0", "null", false))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalletWorld w;
        // The starting wallet is neither the funded one nor the first in the scan, and delivery is
        // on. Any change to the settings during a refusal therefore shows up in the checks below.
        w.set_wallet(WalletVersion::V4r2, WalletScheme::Multichain, true);
        w.ton.account(ton_v4, {"3000000000", "uninitialized"});
        for (std::size_t i = 0; i < all.size(); ++i) w.ton.address_answers(all[i], c.answers[i]);
        const CommandResult saved = w.call("telegram_wallet_save", {{"mnemonic", phrase}});
        EXPECT_EQ(saved, c.expected);
        // A failed lookup must not end the scan. The bound is a minimum because retries add
        // requests: four overloaded wallets at five tries each make 20.
        EXPECT_GE(w.asked("address").size(), 4u);
        if (saved.ok()) {
            EXPECT_EQ(w.telegram().version, WalletVersion::V4r2);
            EXPECT_EQ(w.telegram().scheme, WalletScheme::Ton);
            EXPECT_EQ(w.h.secrets->peek(secrets_entry), secrets_text(phrase));
            EXPECT_EQ(w.uploads().size(), 1u);
            continue;
        }
        // A refusal must leave everything as it was: no phrase stored, the same wallet, delivery
        // still on, nothing uploaded, journaled or announced.
        EXPECT_EQ(w.h.secrets->peek(secrets_entry), std::nullopt);
        EXPECT_EQ(w.telegram().version, WalletVersion::V4r2);
        EXPECT_EQ(w.telegram().scheme, WalletScheme::Multichain);
        EXPECT_TRUE(w.telegram().enabled);
        EXPECT_TRUE(w.uploads().empty());
        EXPECT_TRUE(w.journal().empty());
        EXPECT_EQ(w.h.count_events("settings-updated"), 0u);
    }
}

// These refusals all come before the first toncenter request. The cases also fix the order of the
// checks: a missing proxy is reported even when the phrase is blank too.
TEST_F(WalletCommands, SaveRefusalsStoreNothing) {
    const struct Case {
        const char* name;
        std::string typed;
        std::function<void(WalletWorld&)> prepare;
        AppError error;
    } cases[] = {
        {"no proxy",
         phrase,
         [](WalletWorld& w) { ASSERT_TRUE(w.h.secrets->remove("tg-proxy").ok()); },
         {ErrorKind::Proxy, std::string(egress::tg_proxy_missing_text)}},
        {"blank phrase without a proxy: the proxy is asked first",
         " \n ",
         [](WalletWorld& w) { ASSERT_TRUE(w.h.secrets->remove("tg-proxy").ok()); },
         {ErrorKind::Proxy, std::string(egress::tg_proxy_missing_text)}},
        {"blank phrase",
         " \n ",
         [](WalletWorld&) {},
         {ErrorKind::Invalid,
          "Фраза не подходит: нужна фраза из 12 или 24 слов, проверьте слова и их порядок"}},
        {"fifteen words",
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon address",
         [](WalletWorld&) {},
         {ErrorKind::Rejected, "Нужна фраза из 12 или 24 слов, сейчас слов: 15"}},
        {"team member",
         phrase,
         [](WalletWorld& w) { w.h.set_session(member_session); },
         {ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}},
        {"credential store down",
         phrase,
         [](WalletWorld& w) {
             // Only reads fail here, so the command stops while fetching its secrets. The later
             // peek bypasses the failure and can still show that the entry is absent.
             w.h.secrets->fail(core::MemorySecretStore::Operation::Read, "locked");
         },
         {ErrorKind::Storage, std::string(core::credential_store_prefix) + "locked"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalletWorld w;
        c.prepare(w);
        // Comparing the whole result checks the error's kind and its text together.
        EXPECT_EQ(w.call("telegram_wallet_save", {{"mnemonic", c.typed}}), CommandResult(c.error));
        EXPECT_EQ(w.h.secrets->peek(secrets_entry), std::nullopt);
        EXPECT_TRUE(w.ton.requests().empty());
        EXPECT_TRUE(w.uploads().empty());
        EXPECT_TRUE(w.journal().empty());
        EXPECT_EQ(w.h.count_events("settings-updated"), 0u);
    }
}

TEST_F(WalletCommands, ForgetDropsThePhraseAndSwitchesTheDeliveryOff) {
    // Version and scheme differ from the defaults a reset might restore, since forgetting must
    // switch off delivery but keep the chosen wallet.
    set_wallet(WalletVersion::V4r2, WalletScheme::Multichain, true);
    store_secrets(secrets_text(phrase, "c=1"));
    // The command answers with the server's telegram.status result, so that reply is scripted
    // before the call.
    fakes::CommandScript status;
    status.result = {{"wallet", nullptr}, {"ready", false}};
    h.server.script_command("telegram.status", status);
    const CommandResult forgot = call("telegram_wallet_forget");
    ASSERT_TRUE(forgot.ok()) << forgot.error().message;
    EXPECT_EQ(nlohmann::json::parse(forgot->dump()),
              (nlohmann::json{{"wallet", nullptr}, {"ready", false}}));
    // The record is rewritten with a null phrase instead of being removed, because it still holds
    // the cookies.
    EXPECT_EQ(h.secrets->peek(secrets_entry), secrets_text(std::nullopt, "c=1"));
    ASSERT_FALSE(uploads().empty());
    EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", secrets_text(std::nullopt, "c=1")}}));
    EXPECT_FALSE(telegram().enabled);
    EXPECT_EQ(telegram().version, WalletVersion::V4r2);
    EXPECT_EQ(telegram().scheme, WalletScheme::Multichain);
    EXPECT_EQ(h.count_events("settings-updated"), 1u);
    EXPECT_EQ(journal(), (std::vector<std::string>{"TON-кошелёк отключён"}));
    EXPECT_TRUE(ton.requests().empty());

    // With nothing stored it still switches off, journals and asks for the status.
    const CommandResult again = call("telegram_wallet_forget");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(journal().size(), 2u);

    // The session changes only now, after both owner calls, so the refusal comes from the member's
    // role and not from an empty store.
    h.set_session(member_session);
    EXPECT_EQ(call("telegram_wallet_forget"),
              CommandResult(AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
}

// The balance command asks the chosen wallet first. Money or an active state there ends the search
// after one lookup; otherwise the other three are scanned, and the settings move if one of them
// holds money.
TEST(WalletBalance, CasesOfTheBalanceCommand) {
    const std::string overload =
        "сеть TON: toncenter перегружен запросами, попробуйте через минуту или добавьте ключ "
        "toncenter";
    // For each case, switched_to holds the version expected in the settings afterwards; without a
    // value the settings must stay as they were, with no journal entry and no event.
    const struct Case {
        const char* name;
        WalletVersion version;
        WalletScheme scheme;
        std::function<void(WalletWorld&)> prepare;
        CommandResult expected;              // a view's JSON text as a string value, or the error
        std::vector<std::string> addresses;  // address lookups, in order
        std::optional<WalletVersion> switched_to;
    } cases[] = {
        {"no phrase",
         WalletVersion::V5r1,
         WalletScheme::Ton,
         [](WalletWorld& w) { ASSERT_TRUE(w.h.secrets->remove(secrets_entry).ok()); },
         AppError{ErrorKind::Invalid, "Кошелёк не подключён"},
         {},
         std::nullopt},
        {"no proxy",
         WalletVersion::V5r1,
         WalletScheme::Ton,
         [](WalletWorld& w) { ASSERT_TRUE(w.h.secrets->remove("tg-proxy").ok()); },
         AppError{ErrorKind::Proxy, std::string(egress::tg_proxy_missing_text)},
         {},
         std::nullopt},
        {"funded",
         WalletVersion::V4r2,
         WalletScheme::Ton,
         [](WalletWorld& w) {
             // TON has nine decimals and the jetton six: 2000000000 shows as 2.0 and 2500000 as
             // 2.5.
             w.ton.account(ton_v4, {"2000000000", "active"});
             w.ton.jetton(ton_v4, {fakes::JettonAnswer::Kind::Wallet, "2500000"});
         },
         JsonValue(view(ton_v4, "v4r2", "ton", "2.0", "2.5", true)),
         {ton_v4},
         std::nullopt},
        {"active with nothing",
         WalletVersion::V5r1,
         WalletScheme::Multichain,
         [](WalletWorld& w) {
             // An active wallet counts as in use even with a zero balance, so a single lookup is
             // expected and no scan.
             w.ton.account(multi_w5, {"0", "active"});
         },
         JsonValue(view(multi_w5, "v5r1", "multichain", "0.0", "0.0", true)),
         {multi_w5},
         std::nullopt},
        {"money on another wallet",
         WalletVersion::V5r1,
         WalletScheme::Ton,
         [](WalletWorld& w) {
             // The chosen ton_w5 is empty and not active, so the scan goes on and finds 3.0 TON on
             // ton_v4. The NotFound jetton answer turns usdt into null, where a wallet with no
             // jetton scripted shows 0.0.
             w.ton.account(ton_v4, {"3000000000", "uninitialized"});
             w.ton.jetton(ton_v4, {fakes::JettonAnswer::Kind::NotFound, "0"});
         },
         JsonValue(view(ton_v4, "v4r2", "ton", "3.0", "null", false)),
         {ton_w5, ton_v4, multi_w5, multi_v4},
         WalletVersion::V4r2},
        {"two others with 1 TON",
         WalletVersion::V5r1,
         WalletScheme::Ton,
         [](WalletWorld& w) {
             // Both hold 1.0 TON. The later one in the scan, multi_v4, wins, although ton_v4 is
             // active and it is not. Both are v4r2, so the address in the view is what tells them
             // apart.
             w.ton.account(ton_v4, {"1000000000", "active"});
             w.ton.account(multi_v4, {"1000000000", "uninitialized"});
         },
         JsonValue(view(multi_v4, "v4r2", "multichain", "1.0", "0.0", false)),
         {ton_w5, ton_v4, multi_w5, multi_v4},
         WalletVersion::V4r2},
        {"nothing anywhere",
         WalletVersion::V4r2,
         WalletScheme::Multichain,
         [](WalletWorld&) {},
         JsonValue(view(multi_v4, "v4r2", "multichain", "0.0", "0.0", false)),
         {multi_v4, ton_w5, ton_v4, multi_w5},
         std::nullopt},
        {"jetton lookup overloaded",
         WalletVersion::V4r2,
         WalletScheme::Ton,
         [](WalletWorld& w) {
             // Losing the jetton lookup to five overload answers costs only the usdt figure; the
             // TON balance is still shown.
             w.ton.account(ton_v4, {"2000000000", "active"});
             w.ton.jetton_answers(
                 ton_v4, std::vector<fakes::Response>(5, fakes::FakeToncenter::json(429, "{}")));
         },
         JsonValue(view(ton_v4, "v4r2", "ton", "2.0", "null", true)),
         {ton_v4},
         std::nullopt},
        {"address lookup overloaded",
         WalletVersion::V4r2,
         WalletScheme::Ton,
         [](WalletWorld& w) { w.ton.overload(ton_v4, 5); },
         AppError{ErrorKind::Rejected, overload},
         {ton_v4, ton_v4, ton_v4, ton_v4, ton_v4},
         std::nullopt},
        {"a member's call runs",
         WalletVersion::V4r2,
         WalletScheme::Ton,
         [](WalletWorld& w) {
             // Reading the balance needs no owner, unlike save and forget. The 500000000 units
             // show as 0.5.
             w.h.set_session(member_session);
             w.ton.account(ton_v4, {"500000000", "active"});
         },
         JsonValue(view(ton_v4, "v4r2", "ton", "0.5", "0.0", true)),
         {ton_v4},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalletWorld w;
        // Written before the case's prepare step, which may remove the entry again. The key K1
        // must then appear on every toncenter request.
        w.store_secrets(secrets_text(phrase, std::nullopt, "K1"));
        w.set_wallet(c.version, c.scheme);
        c.prepare(w);
        const CommandResult shown = w.call("telegram_balance");
        if (c.expected.ok()) {
            ASSERT_TRUE(shown.ok()) << shown.error().message;
            // The expected view is held as text, so the comparison covers number format and key
            // order as well as the values.
            EXPECT_EQ(shown->dump(), c.expected->get<std::string>());
        } else {
            EXPECT_EQ(shown, c.expected);
        }
        EXPECT_EQ(w.asked("address"), c.addresses);
        for (const auto& request : w.ton.requests()) EXPECT_EQ(request.api_key, "K1");
        // The scan pauses 1.1 s before each of its lookups.
        if (c.addresses.size() == 4) {
            const std::vector<long> gaps = w.gaps();
            // More gaps may follow because the jetton lookup comes after the scan, so only the
            // first three are compared.
            ASSERT_GE(gaps.size(), 3u);
            EXPECT_EQ(std::vector<long>(gaps.begin(), gaps.begin() + 3),
                      (std::vector<long>{1100, 1100, 1100}));
        }
        EXPECT_EQ(w.telegram().version, c.switched_to.value_or(c.version));
        if (c.switched_to) {
            // The address is taken from the answer, which ties the journal entry to the same
            // wallet the seller is shown.
            const std::string address = (*shown)["address"].get<std::string>();
            EXPECT_EQ(w.journal(),
                      (std::vector<std::string>{
                          "Деньги лежат на другом адресе этой же фразы, переключился на " +
                          address + " (v4R2)"}));
            EXPECT_EQ(w.h.count_events("settings-updated"), 1u);
        } else {
            EXPECT_TRUE(w.journal().empty());
            EXPECT_EQ(w.h.count_events("settings-updated"), 0u);
        }
    }
}

}  // namespace
}  // namespace zl::app::testing

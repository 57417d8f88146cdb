// Secrets stay where they belong, end to end: the real program, driven through sign-in,
// proxy save, an account switch, the server sync, an update check and a team join, is
// given recognisable secrets (the session key, the proxy password, the member token) and
// none of them may show up in its output, its events, its journal and notices, its
// answers or its files; each may reach only the fake it is meant for. The services' own
// connect flows do the same with theirs: the Telegram proxy's password, the wallet phrase,
// the toncenter key, the Telegram application hash and cloud password, the rental and SMM
// keys, the top-up password, the goods key, the skins key, the spreadsheet's key, the Steam
// password and Steam Guard secrets, and pasted accounts.
#include <thread>

#include <unistd.h>

#include "desktop/bridge/tests/browser_fixture.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/telegram/secrets.hpp"
#include "egress/tg_check.hpp"
#include "ton/tests/hex.hpp"
#include "ton/tests/ton_fixture.hpp"
#include "tools/fakes/fragment/fake_fragment.hpp"
#include "tools/fakes/goods/fake_goods.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "tools/fakes/rental/fake_rental.hpp"
#include "tools/fakes/server/fake_server.hpp"
#include "tools/fakes/smm/fake_smm.hpp"
#include "tools/fakes/toncenter/fake_toncenter.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// These values are searched for as plain text, so they are long and odd enough that a match is no
// accident. The fake marketplace's account and the fake server are both built with this one.
constexpr std::string_view session_key = "canarysessionkey7q2w9e4r6t8y1u30";
// Stops the build when an edit changes the key's length.
static_assert(session_key.size() == 32);
constexpr std::string_view proxy_login = "canaryproxyuser";
constexpr std::string_view proxy_password = "carultleykmgkhx2t1g";
// scan() looks for this prefix followed by "1", that is "canarymembertoken1".
constexpr std::string_view member_token_prefix = "canarymembertoken";
constexpr std::string_view invite_code = "ABCD-EFGH-JKMN-PQRS";

// The services' secrets.
constexpr std::string_view tg_proxy_login = "canarytguser";
constexpr std::string_view tg_proxy_password = "capmxroizgds3k7d";
constexpr std::string_view rental_key = "canaryrentkey5d8f2";
constexpr std::string_view panel_key = "canarysmmkey0123456789_x";
constexpr std::string_view topup_password = "cajixnmzcubxewk4f2v";
constexpr std::string_view goods_key = "canarygoodskey2m9v";
constexpr std::string_view skins_key = "canaryskinskey8c1z";
constexpr std::string_view account_login = "canarylogin3w7q";
constexpr std::string_view account_password = "caynztybxfacqa5h9c";
constexpr std::uint64_t accounts_node = 12;
// A wallet phrase must be a real one: the scan looks for its first and last words.
constexpr std::string_view wallet_phrase = ton::testing::tenant_phrase;
// Two pieces of four words, so a place that holds just one end of the phrase is found too. They
// have to match the ends of the phrase word for word, because the scan looks for these and not for
// the whole.
constexpr std::string_view phrase_start = "tenant also middle grit";
constexpr std::string_view phrase_end = "crucial prepare tennis kiss";
constexpr std::string_view toncenter_key = "canarytoncenterkey4g7j";
constexpr std::string_view steam_password = "caouyuvmuyzbbnh7v9v";
// Base64 of "canarysharedsecret12" and "canaryidentitysecr34": 20 bytes each.
constexpr std::string_view shared_secret = "Y2PyANF7s7kalwGjb6QcycJ2HHS=";
constexpr std::string_view identity_secret = "Y2FjULP4hIGalcZrbBgeNTXbBtI=";
// The gifts sign-in's application hash is 32 characters.
constexpr std::string_view tg_api_hash = "canaryapihash0123456789abcdef012";
constexpr std::string_view tg_cloud_password = "cakdirstwyymljb8g1b";
constexpr std::string_view sheet_private_key = "caadpnvxsrmaig6m7p";

using Secret = std::pair<std::string_view, std::string_view>;
using Places = std::vector<std::pair<std::string, std::string>>;

// Every file under `root`, by its path inside it.
void add_files(Places& places, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Both callers stop the program first, so files do not change or vanish during the walk. The
    // iterator throws if `root` does not exist.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // The path is kept relative to `root`, so a finding reads like "the session key in
            // file data/x.json" wherever the test's folder lies.
            places.emplace_back("file " + fs::relative(entry.path(), root).string(),
                                testing::read_file(entry.path()));
        }
    }
}

// "<secret> in <place>" for each secret found in a place.
std::vector<std::string> secrets_found(const Places& places, const std::vector<Secret>& secrets) {
    std::vector<std::string> found;
    for (const auto& [where, text] : places) {
        for (const auto& [name, secret] : secrets) {
            // One entry for a secret and a place, however often the text repeats it. The last test
            // compares with this exact wording, for instance "the session key in journal", so a
            // change here must be made there as well.
            if (text.find(secret) != std::string::npos) {
                found.push_back(std::string(name) + " in " + where);
            }
        }
    }
    return found;
}

// The fake marketplace knows its account by this key, so signing in with session_key reaches this
// account.
fakes::FakeAccount canary_account() {
    fakes::FakeAccount account;
    account.golden_key = std::string(session_key);
    return account;
}

// Puts the method, target, headers and body into one text, so that a single search covers a secret
// in the address, in a header or in the body alike.
std::string request_text(const fakes::Request& request) {
    std::string text = request.method + " " + request.target + "\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
    return text + request.body;
}

// A test starts the program with start_program(), drives it with call() and ends with scan(),
// which stops the program and so can run once per test. On the way, answers_ gathers the replies
// and recorders_ the event streams, and the fakes keep their own request logs for the checks that
// follow the scan.
class CanaryEndToEnd : public BrowserFixture {
  protected:
    void SetUp() override {
        // The same pair that proxy_url() writes into the address. The two must stay equal, as the
        // first test looks for this password in the proxy's log.
        socks.script(
            {.credentials = std::pair{std::string(proxy_login), std::string(proxy_password)}});
        server.set_member_token_prefix(std::string(member_token_prefix));
        // The team's owner is the marketplace account itself, taken from the fake so that the name
        // and the id agree on both sides.
        server.set_team_owner(market.account().username, market.account().user_id);
        server.add_invite(std::string(invite_code), "Помощник");
        // Whatever is asked through the relay, the answer is the fake marketplace's main page.
        server.set_relay([this](const fakes::Request&) {
            return fakes::Response::text(200, market.main_page_html(true),
                                         "text/html; charset=utf-8");
        });
        server.http().route("GET", "/updates/latest.json",
                            fakes::json_response(200, {{"version", "0.0.1"}}));
    }

    // The program with its credentials in memory, pointed at the fakes, and its events
    // recorded.
    void start_program(std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> env = {{"ZUVELO_MARKET_URL", market.base_url()},
                                                  {"ZUVELO_SERVER_URL", server.base_url()},
                                                  {"ZUVELO_CA_FILE", fakes::test_ca().ca_file()}};
        // merge() takes over just the keys that are not there yet, so `extra` can add variables
        // but cannot replace the three above. An extra ZUVELO_MARKET_URL, for example, would be
        // ignored.
        env.merge(extra);
        start(std::move(env));
        // Follows start(), because listen() connects with the token and origin of the running
        // program.
        listen();
    }

    void listen() {
        websocket::stream<tcp::socket> ws(io_);
        // 101 is HTTP's answer for a switch to WebSocket. A failed ASSERT leaves this function but
        // not its caller.
        ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);
        // Recorders are added and not replaced: after a restart the frames of the earlier run are
        // still there for the scan.
        recorders_.push_back(std::make_unique<EventRecorder>(std::move(ws)));
    }

    // A command whose answer, refusals included, is kept for the scan.
    Reply call(const std::string& command, const Json& args = Json::object()) {
        Reply reply = invoke(command, args.dump());
        // Noted before the caller looks at the status, so a failed assertion that prints answers_
        // also shows the reply that caused it.
        answers_ += command + " -> " + reply.body + "\n";
        return reply;
    }

    std::string proxy_url() const {
        return "socks5://" + std::string(proxy_login) + ":" + std::string(proxy_password) +
               "@127.0.0.1:" + std::to_string(socks.port());
    }

    void save_proxy() { ASSERT_EQ(call("egress_save", {{"proxy", proxy_url()}}).status, 200u); }

    // Asks `done` first, so a condition that already holds returns at once. The steady clock keeps
    // the 30 seconds independent of changes to the system time. The limit is looked at between two
    // calls, so a `done` that blocks is not cut short.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Where a secret was found that it must not be; empty when nowhere.
    std::vector<std::string> scan(std::vector<Secret> more = {}) {
        Places places;
        // The journal and the notices are asked for while the program can still answer. They go
        // through call(), so their text lands in answers_ too, and a secret in the journal is
        // reported for both places.
        places.emplace_back("journal", call("automation_journal").body);
        places.emplace_back("notices", call("notices_list").body);
        // From here on the output and the files no longer change. Reading them earlier could miss
        // what the program writes while it shuts down.
        EXPECT_EQ(launcher_->terminate(), 0);
        places.emplace_back("answers", answers_);
        std::string events;
        for (const auto& recorder : recorders_) events += recorder->frames();
        recorders_.clear();
        places.emplace_back("events", events);
        places.emplace_back("output", launcher_output());
        add_files(places, dir_.path());
        // A named string, because the list below holds views: it has to live until secrets_found()
        // has returned. In a test where nobody joins a team the token simply is not found.
        const std::string member_token = std::string(member_token_prefix) + "1";
        std::vector<Secret> secrets = {
            {"the session key", session_key},
            {"the proxy password", proxy_password},
            {"the member token", member_token},
        };
        // `more` holds views as well, so its texts must outlive this call, as the constants at the
        // top do.
        secrets.insert(secrets.end(), more.begin(), more.end());
        return secrets_found(places, secrets);
    }

    std::string launcher_output() { return launcher_->remaining_output(); }

    fakes::FakeMarket market{canary_account()};
    fakes::FakeProgramServer server{std::string(session_key)};
    fakes::Socks5Server socks;
    std::vector<std::unique_ptr<EventRecorder>> recorders_;
    std::string answers_;
};

TEST_F(CanaryEndToEnd, NoSecretLeavesItsPlace) {
    // The data folder holds another account's files: the sign-in switches accounts and the
    // program starts again.
    testing::write_file(data() / "owner.json", R"({"id":555})");
    // The owner file has to be in place before the program starts, because the sign-in below
    // relies on finding another account's data.
    start_program();
    save_proxy();
    // Sent without waiting for a reply, since this sign-in makes the program start again. The new
    // run's ready line is awaited instead, and then a second recorder is attached.
    send_only("auth_login_with_key", Json{{"key", session_key}}.dump());
    read_ready_line();
    listen();

    // The credentials were kept in memory: the new run signs in again, then syncs.
    save_proxy();
    ASSERT_EQ(call("auth_login_with_key", {{"key", session_key}}).status, 200u) << answers_;
    // Signing out before the sync has reached the server would leave that path untested, so the
    // test waits for the overview request.
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    // The status is not looked at: the check is run for what it leaves in the answers, the events
    // and the files.
    call("updates_check");
    ASSERT_EQ(call("auth_logout").status, 200u) << answers_;
    ASSERT_EQ(call("auth_join", {{"code", invite_code}}).status, 200u) << answers_;
    // The join's reply alone does not show that the token is in use. The wait ends once a request
    // carries it, so the scan covers a working member session. at(0) would throw without a token,
    // which is why the join is asserted first.
    ASSERT_TRUE(eventually([&] {
        for (const auto& request : server.http().log()) {
            if (request.header("authorization") == "Bearer " + server.member_tokens().at(0)) {
                return true;
            }
        }
        return false;
    }));

    // scan() stops the program, so the request logs read below are complete.
    const std::vector<std::string> found = scan();
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);

    // Each secret reached its own fake, and only that one.
    const std::string member_token = server.member_tokens().at(0);
    bool market_saw_key = false;
    for (const auto& request : market.log()) {
        // The marketplace is meant to get the session key, in its golden_key cookie. One such
        // request is enough, and `||` keeps an earlier hit through the later ones.
        market_saw_key = market_saw_key || request.cookie("golden_key") == session_key;
        const std::string text = request_text(request);
        EXPECT_EQ(text.find(proxy_password), std::string::npos) << "the marketplace: " << text;
        EXPECT_EQ(text.find(member_token), std::string::npos) << "the marketplace: " << text;
    }
    EXPECT_TRUE(market_saw_key);
    bool server_saw_member = false;
    for (const auto& request : server.http().log()) {
        // The member token is expected here, as the bearer of at least one request. The proxy
        // password must not appear in any.
        server_saw_member =
            server_saw_member || request.header("authorization") == "Bearer " + member_token;
        const std::string text = request_text(request);
        EXPECT_EQ(text.find(proxy_password), std::string::npos) << "the server: " << text;
    }
    EXPECT_TRUE(server_saw_member);
    bool proxy_saw_password = false;
    for (const auto& attempt : socks.log()) {
        proxy_saw_password = proxy_saw_password || attempt.password == proxy_password;
        // The user name is optional: an attempt without one differs from the key and passes.
        EXPECT_NE(attempt.username, std::optional<std::string>(std::string(session_key)));
    }
    EXPECT_TRUE(proxy_saw_password);
}

// Whether `text` of a request holds `secret`, for the places a secret must never reach.
bool holds(const fakes::Request& request, std::string_view secret) {
    return request_text(request).find(secret) != std::string::npos;
}

// Each service's connect flow against its fake, then the same scan: every secret reached
// its own fake (and the server's record of that service), nothing else.
TEST_F(CanaryEndToEnd, NoServiceSecretLeavesItsPlace) {
    fakes::FakeRental rental;
    fakes::FakeSmm panel;
    fakes::FakeTopup topup;
    fakes::FakeGoods goods;
    fakes::FakeLotStore lots{market};
    // The section the pasted account is uploaded to. Its id is the node sent with accounts_create,
    // and it has to be in the store before that call.
    fakes::FakeSection section{accounts_node, "Аккаунты", 101, {{100, "Старый лот", 100.0}}};
    section.auto_delivery = true;
    lots.put_section(section);
    // The Telegram proxy reaches Fragment and the data centre, and only with its password.
    fakes::HttpServer fragment{fakes::ServerOptions{true, {"fragment.com"}}};
    fragment.route("GET", "/", fakes::Response::text(200, "fragment home"));
    fakes::HttpServer telegram_dc;
    fakes::Socks5Server tg_socks;
    tg_socks.script(
        {.credentials = std::pair{std::string(tg_proxy_login), std::string(tg_proxy_password)}});
    // The proxy maps the name and port the program asks for to a fake on this machine:
    // fragment.com:443 leads to fragment.port(). The program keeps using the real names, and no
    // real service is contacted.
    tg_socks.forward("fragment.com", 443, fragment.port());
    tg_socks.forward(std::string(egress::telegram_dc_address), egress::telegram_dc_port,
                     telegram_dc.port());
    fakes::FakeToncenter ton;
    // toncenter goes through the Telegram proxy as well, so its name leads to the fake only for
    // traffic that takes this proxy.
    tg_socks.forward("toncenter.com", 443, ton.port());
    ton.account(ton::testing::tenant_ton_v4, {"3000000000", "active"});
    server.script_command("trade.check", {1, false, Json{{"ok", true}}, std::nullopt, false});

    // These are added to the three addresses start_program() sets itself, so each of the four
    // services here is a fake too.
    start_program({{"ZUVELO_RENT_URL", rental.base_url()},
                   {"ZUVELO_SMM_URL", panel.api_url()},
                   {"ZUVELO_TOPUP_URL", topup.base_url()},
                   {"ZUVELO_GOODS_URL", goods.api_url()}});
    save_proxy();
    ASSERT_EQ(call("auth_login_with_key", {{"key", session_key}}).status, 200u) << answers_;

    const std::string tg_proxy = "socks5://" + std::string(tg_proxy_login) + ":" +
                                 std::string(tg_proxy_password) +
                                 "@127.0.0.1:" + std::to_string(tg_socks.port());
    // Saved ahead of the wallet steps, because the forwards set up above belong to this proxy.
    ASSERT_EQ(call("tgproxy_save", {{"proxy", tg_proxy}}).status, 200u) << answers_;
    ASSERT_EQ(call("rent_key_save", {{"key", rental_key}}).status, 200u) << answers_;
    ASSERT_EQ(call("smm_key_save", {{"key", panel_key}}).status, 200u) << answers_;
    ASSERT_EQ(
        call("topup_connect", {{"username", "canaryseller"}, {"password", topup_password}}).status,
        200u)
        << answers_;
    ASSERT_EQ(call("fox_connect", {{"key", goods_key}}).status, 200u) << answers_;
    ASSERT_EQ(call("skins_key_save", {{"key", skins_key}}).status, 200u) << answers_;
    ASSERT_EQ(call("telegram_wallet_save", {{"mnemonic", wallet_phrase}}).status, 200u) << answers_;
    ASSERT_EQ(call("telegram_api_key", {{"key", toncenter_key}}).status, 200u) << answers_;
    // This request gives the toncenter fake something to log. It comes after the phrase and the
    // key are saved, so that the log can show the key arriving and the phrase staying away.
    ASSERT_EQ(call("telegram_balance").status, 200u) << answers_;
    ASSERT_EQ(
        call("gifts_call",
             {{"name", "gifts.login_start"},
              {"args", {{"apiId", 1234567}, {"apiHash", tg_api_hash}, {"phone", "+79990001122"}}}})
            .status,
        200u)
        << answers_;
    // The second step of the same sign-in. The application hash travels in the first and the cloud
    // password in this one, and both are later looked for in the server's command bodies.
    ASSERT_EQ(call("gifts_call",
                   {{"name", "gifts.login_password"}, {"args", {{"password", tg_cloud_password}}}})
                  .status,
              200u)
        << answers_;
    // Sent as a string of JSON inside JSON. Quotes are escaped on the way, but the private key has
    // no character that needs it, so a plain search still finds it.
    const Json sheet_key = {{"type", "service_account"},
                            {"client_email", "canary@example.iam.gserviceaccount.com"},
                            {"private_key", sheet_private_key}};
    ASSERT_EQ(call("sheet_connect", {{"key", sheet_key.dump()},
                                     {"url", "https://docs.google.com/spreadsheets/d/canary/edit"}})
                  .status,
              200u)
        << answers_;
    // This is nested as text too. Base64 letters, digits and "=" pass through JSON unchanged, so
    // both secrets stay searchable.
    const Json mafile = {{"shared_secret", shared_secret},
                         {"identity_secret", identity_secret},
                         {"account_name", "canarytrader"}};
    ASSERT_EQ(call("trade_connect", {{"connection",
                                      {{"mafile", mafile.dump(2)},
                                       {"login", "canarytrader"},
                                       {"password", steam_password}}}})
                  .status,
              200u)
        << answers_;

    // The plan hands the pasted table back to the page that shows it, so its answer stays
    // out of the scan; the upload's lots come from it as the page sends them.
    const std::string pasted = std::string(account_login) + ":" + std::string(account_password);
    // The template's delivery "{логин}:{пароль}" turns the pasted line back into
    // "canarylogin3w7q:caynztybxfacqa5h9c", the same text as `pasted`, and the stored offer is
    // compared with that later. invoke() is used directly because call() would add the reply to
    // answers_.
    const Reply planned = invoke(
        "accounts_plan",
        Json{{"request",
              {{"text", pasted},
               {"template",
                {{"titleRu", "Аккаунт Steam"}, {"delivery", "{логин}:{пароль}"}, {"price", 120}}}}}}
            .dump());
    ASSERT_EQ(planned.status, 200u) << planned.body;
    const Json plan = planned.json()["plan"];
    // One pasted line must give one lot. This also guards the access to the first element below.
    ASSERT_EQ(plan["lots"].size(), 1u) << planned.body;
    const Json& planned_lot = plan["lots"][0];
    const Json lot = {
        {"key", 1},
        {"title", planned_lot["titleRu"]},
        {"values", Json::array({Json::array({"fields[summary][ru]", planned_lot["titleRu"]}),
                                Json::array({"price", "120"})})},
        {"secrets", planned_lot["secrets"]},
        {"existing", nullptr},
        {"fingerprints", planned_lot["fingerprints"]}};
    // Made through call() again: unlike the plan, the upload's answer is scanned and must not
    // repeat the account.
    const Reply created = call("accounts_create", {{"request",
                                                    {{"nodeId", accounts_node},
                                                     {"game", "Dota 2"},
                                                     {"section", "Аккаунты"},
                                                     {"deactivateAfterSale", false},
                                                     {"lots", Json::array({lot})}}}});
    ASSERT_EQ(created.status, 200u) << answers_;
    // The id is taken from the reply, so the stored offer can be looked up in the fake afterwards.
    const Json offer_id = created.json()["results"][0]["offerId"];
    ASSERT_TRUE(offer_id.is_number()) << created.body;

    // The first text of each pair is what a failed check prints, so a report names the secret
    // without showing its value. The wallet phrase is listed by its two ends.
    const std::vector<Secret> services = {
        {"the Telegram proxy password", tg_proxy_password},
        {"the rental key", rental_key},
        {"the SMM key", panel_key},
        {"the top-up password", topup_password},
        {"the goods key", goods_key},
        {"the skins key", skins_key},
        {"the wallet phrase", phrase_start},
        {"the wallet phrase's end", phrase_end},
        {"the toncenter key", toncenter_key},
        {"the Telegram application hash", tg_api_hash},
        {"the Telegram cloud password", tg_cloud_password},
        {"the spreadsheet key", sheet_private_key},
        {"the Steam password", steam_password},
        {"the shared secret", shared_secret},
        {"the identity secret", identity_secret},
        {"a pasted login", account_login},
        {"a pasted password", account_password},
    };
    // The three secrets scan() has of its own are looked for together with these, in the same
    // places. The program is stopped afterwards and the fakes' logs are complete.
    const std::vector<std::string> found = scan(services);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);

    // Each reached its own fake.
    bool tg_saw_password = false;
    for (const auto& attempt : tg_socks.log()) {
        tg_saw_password = tg_saw_password || attempt.password == tg_proxy_password;
    }
    EXPECT_TRUE(tg_saw_password);
    // Compared with the whole list, so a second or different key at the rental fake would fail,
    // not just a missing one.
    EXPECT_EQ(rental.keys(), std::vector<std::string>{std::string(rental_key)});
    bool panel_saw_key = false;
    for (const auto& form : panel.forms()) {
        // The comparison is worked out before `|=` adds it, so a match in one form is not undone
        // by later ones.
        for (const auto& [name, value] : form) panel_saw_key |= name == "key" && value == panel_key;
    }
    EXPECT_TRUE(panel_saw_key);
    const auto logins = topup.requests(fakes::FakeTopup::Route::Token);
    // The access to logins[0] below depends on at least one token request.
    ASSERT_FALSE(logins.empty());
    EXPECT_NE(logins[0].body.find(topup_password), std::string::npos);
    EXPECT_EQ(goods.authorizations(), std::vector<std::string>{"Bearer " + std::string(goods_key)});
    // The store holds login and password exactly as pasted, which shows that planning and upload
    // passed them on unchanged.
    EXPECT_EQ(lots.find_offer(offer_id.get<std::uint64_t>())->secrets, pasted);
    // toncenter gets the key and the wallet's addresses, never the phrase.
    bool toncenter_saw_key = false;
    for (const auto& request : ton.requests()) {
        toncenter_saw_key = toncenter_saw_key || request.api_key == toncenter_key;
        EXPECT_EQ(request.address.find(phrase_start), std::string::npos);
    }
    EXPECT_TRUE(toncenter_saw_key);
    // The server keeps the Telegram and Steam secrets in their own records.
    const auto kept_in = [this](const char* path, std::string_view secret) {
        // Bodies are turned back into JSON text and searched as a whole, so the field a secret
        // sits in does not matter here.
        for (const Json& body : server.bodies("POST", path)) {
            if (body.dump().find(secret) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(kept_in("/api/v1/cloud/telegram", phrase_start));
    EXPECT_TRUE(kept_in("/api/v1/cloud/telegram", toncenter_key));
    for (const std::string_view secret : {steam_password, shared_secret, identity_secret}) {
        EXPECT_TRUE(kept_in("/api/v1/cloud/trade", secret)) << secret;
    }
    // The gifts sign-in goes to the server as its command; the spreadsheet key to its record.
    EXPECT_TRUE(kept_in("/api/v1/cloud/command", tg_api_hash));
    EXPECT_TRUE(kept_in("/api/v1/cloud/command", tg_cloud_password));
    EXPECT_NE(server.sheets().key().find(sheet_private_key), std::string::npos);

    // And nothing else: the marketplace sees only the pasted accounts, and only in the
    // lots it saves; the server keeps each service's secret in that service's record.
    for (const auto& request : market.log()) {
        for (const auto& [name, secret] : services) {
            const bool account = secret == account_login || secret == account_password;
            const bool saved = request.method == "POST" && request.target == "/lots/offerSave";
            // Fails when a request holds a secret, unless it is a pasted login or password in a
            // POST to /lots/offerSave. The login in a saved lot passes, the login in any other
            // request fails, and the rental key fails everywhere.
            EXPECT_FALSE(holds(request, secret) && !(account && saved))
                << name << " reached the marketplace: " << request.target;
        }
    }
    // Each secret with the one address of the server that may receive it. An empty path means no
    // address may: the pasted accounts belong to the marketplace and not to the server.
    const std::pair<std::string_view, std::string_view> records[] = {
        {tg_proxy_password, "/api/v1/cloud/tgproxy"},
        {rental_key, "/api/v1/cloud/rent"},
        {panel_key, "/api/v1/cloud/smm"},
        {topup_password, "/api/v1/cloud/topup"},
        {goods_key, "/api/v1/cloud/fox"},
        {skins_key, "/api/v1/skins/key"},
        {phrase_start, "/api/v1/cloud/telegram"},
        {phrase_end, "/api/v1/cloud/telegram"},
        {toncenter_key, "/api/v1/cloud/telegram"},
        {steam_password, "/api/v1/cloud/trade"},
        {shared_secret, "/api/v1/cloud/trade"},
        {identity_secret, "/api/v1/cloud/trade"},
        {tg_api_hash, "/api/v1/cloud/command"},
        {tg_cloud_password, "/api/v1/cloud/command"},
        {sheet_private_key, "/api/v1/sheet"},
        {account_login, ""},
        {account_password, ""},
    };
    for (const auto& request : server.http().log()) {
        for (const auto& [secret, path] : records) {
            // The whole target is compared, so the right path followed by a query string would
            // count as a different place. For the rental key, a request to /api/v1/cloud/rent
            // passes and one to /api/v1/cloud/smm fails.
            EXPECT_FALSE(holds(request, secret) && (path.empty() || request.target != path))
                << secret << " reached the server at " << request.target;
        }
    }
    // The password belongs in the token request, where it was found above. Balance requests must
    // do without it.
    for (const auto& request : topup.requests(fakes::FakeTopup::Route::Balance)) {
        EXPECT_FALSE(holds(request, topup_password)) << "the balance call carries the password";
    }
}

// Fragment's sign-in cookies come from the controlled browser (Debian's chromium, headless)
// and go into the Telegram secrets: they reach the program's server in its Telegram record
// and nothing else, and once the seller signs out of Fragment no file keeps them.
class FragmentCanary : public browser_test::KeyringEndToEnd {
  protected:
    static constexpr const char* chromium = "/usr/bin/chromium";

    void SetUp() override {
        KeyringEndToEnd::SetUp();
        // A return from here does not end the test by itself, so the test body asks ready() again
        // before it does anything.
        if (!ready()) return;
        ZL_REQUIRE_PEER(::access(chromium, X_OK) == 0, chromium, "chromium");
        // These entries live in the secret store and not in the test's folder, so a run that was
        // cut short could have left some. They are cleared before the program starts and again
        // afterwards.
        forget_entries();
        // The sign-in is scripted with 3 steps, and the test expects three steps taken.
        fragment.script(3, std::chrono::milliseconds(500));
        telegram.forward("fragment.com", 443, fragment.port());
        telegram.forward(std::string(egress::telegram_dc_address), egress::telegram_dc_port,
                         telegram_dc.port());
        // The flags let chromium run without a display and accept the fake's certificate. The
        // basic password store keeps it away from the system keyring, and switching off sync,
        // updates and background traffic keeps its own requests out of the test.
        start_with_fakes({
            {"ZUVELO_SECRET_STORE", ""},
            {"ZUVELO_BROWSER", chromium},
            {"ZUVELO_BROWSER_FLAGS",
             "--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage "
             "--ignore-certificate-errors --disable-background-networking "
             "--disable-component-update --disable-sync --disable-extensions "
             "--disable-default-apps --no-service-autorun --password-store=basic "
             "--use-mock-keychain"},
        });
        server.script_command("telegram.status", {.result = {{"fragment", true}}});
    }
    void TearDown() override {
        KeyringEndToEnd::TearDown();
        // Cleared after the base has torn down, and only when there is a store to clear.
        if (store_) forget_entries();
    }
    void forget_entries() {
        for (const char* entry : {"telegram-secrets", "tg-proxy"}) {
            // The set-up calls this before anything has been written, so removing an entry that is
            // not there has to count as success.
            auto removed = store_->remove(entry);
            ASSERT_TRUE(removed.ok()) << removed.error().text;
        }
    }
    Reply call(const std::string& command, const Json& args = Json::object()) {
        Reply reply = invoke(command, args.dump());
        answers_ += command + " -> " + reply.body + "\n";
        return reply;
    }

    fakes::FakeFragment fragment;
    fakes::HttpServer telegram_dc;
    fakes::Socks5Server telegram;
    std::string answers_;
};

TEST_F(FragmentCanary, CookiesReachOnlyTheServersTelegramRecord) {
    if (!ready()) return;
    sign_in_through_proxy();
    websocket::stream<tcp::socket> ws(io_);
    ASSERT_EQ(open_events(ws, "/events?token=" + token_, origin_), 101u);
    // Attached before the Telegram steps, so the events of the whole Fragment sign-in are
    // recorded.
    EventRecorder events(std::move(ws));
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(telegram.port());
    ASSERT_EQ(call("tgproxy_save", {{"proxy", proxy}}).status, 200u) << answers_;
    const Secrets wallet{.mnemonic = std::string(wallet_phrase)};
    // Written straight into the store, ahead of the sign-in, so that the cookies are added while a
    // wallet record already exists.
    ASSERT_TRUE(store_->write(telegram_secrets_entry, serialize_telegram_secrets(wallet)).ok());

    ASSERT_EQ(call("telegram_fragment_login").status, 200u) << answers_;
    // Matches the 3 steps scripted in SetUp(): the browser went through the whole sign-in.
    ASSERT_EQ(fragment.steps_taken().size(), 3u);
    const auto uploads = server.bodies("POST", "/api/v1/cloud/telegram");
    ASSERT_FALSE(uploads.empty());
    // The record travels as a string in "value", so it is parsed back before the cookies are
    // compared. The last upload is taken, as earlier ones may date from before the cookies were
    // there.
    const auto sent = parse_telegram_secrets(uploads.back()["value"].get<std::string>());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->cookies, fakes::FakeFragment::full_cookie_line());

    // Signing out of Fragment takes the browser's profile, and its cookie store, away.
    ASSERT_EQ(call("telegram_fragment_forget").status, 200u) << answers_;
    const auto profile = dir_.path() / "local" / "FragmentLogin";
    // The folder may still be going away when the reply arrives. Scanning sooner could find the
    // cookies in a profile that is about to be deleted.
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(profile); }));

    const std::vector<Secret> cookies = {
        {"the Fragment session cookie", fakes::FakeFragment::ssid},
        {"the Fragment Telegram token", fakes::FakeFragment::token},
        {"the Fragment wallet token", fakes::FakeFragment::ton_token},
    };
    // The same order as in scan(): the journal and the notices while the program runs, then the
    // stop, then the output and the files. answers_ is added after these two calls, so it includes
    // their replies.
    Places places = {{"journal", call("automation_journal").body},
                     {"notices", call("notices_list").body}};
    ASSERT_EQ(launcher_->terminate(), 0);
    places.emplace_back("answers", answers_);
    places.emplace_back("events", events.frames());
    places.emplace_back("output", launcher_->remaining_output());
    add_files(places, dir_.path());
    const std::vector<std::string> found = secrets_found(places, cookies);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);

    for (const auto& request : market.log()) {
        for (const auto& [name, cookie] : cookies) {
            EXPECT_FALSE(holds(request, cookie)) << name << " reached the marketplace";
        }
    }
    for (const auto& request : server.http().log()) {
        for (const auto& [name, cookie] : cookies) {
            // Holding a cookie is allowed at the Telegram record's address alone. The marketplace
            // loop above has no such exception.
            EXPECT_FALSE(holds(request, cookie) && request.target != "/api/v1/cloud/telegram")
                << name << " reached the server at " << request.target;
        }
    }
}

// The scan itself: a server that echoes the session key or a service's key into the
// journal is caught.
TEST_F(CanaryEndToEnd, AKeyEchoedIntoTheJournalIsFound) {
    // Whole seconds since the Unix epoch, shared by the three journal entries below.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Set before the program starts, so that its first overview already carries the entries. Each
    // puts a different secret into the message of a different area.
    server.set_overview({{"enabled", true},
                         {"journal",
                          {{{"at", now},
                            {"area", "orders"},
                            {"level", "info"},
                            {"message", "вход с ключом " + std::string(session_key)}},
                           {{"at", now},
                            {"area", "rent"},
                            {"level", "warn"},
                            {"message", "ключ DORade " + std::string(rental_key)}},
                           {{"at", now},
                            {"area", "telegram"},
                            {"level", "warn"},
                            {"message", "ключ toncenter " + std::string(toncenter_key)}}}}});
    start_program();
    save_proxy();
    ASSERT_EQ(call("auth_login_with_key", {{"key", session_key}}).status, 200u) << answers_;
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/v1/cloud/overview") > 0; }));
    // The server counts the overview request when it arrives, which can be before the program has
    // put the entries into its journal. So the journal itself is asked until the key shows up.
    ASSERT_TRUE(eventually(
        [&] { return call("automation_journal").body.find(session_key) != std::string::npos; }));
    // The session key is in scan()'s own list; the other two must be passed in to be looked for.
    const std::vector<std::string> found =
        scan({{"the rental key", rental_key}, {"the toncenter key", toncenter_key}});
    // Looks for single entries and not for an exact list, because the journal's text is also part
    // of the answers and the same secrets are reported there too.
    EXPECT_NE(std::find(found.begin(), found.end(), "the session key in journal"), found.end())
        << ::testing::PrintToString(found);
    // A service's secret is looked for the same way.
    EXPECT_NE(std::find(found.begin(), found.end(), "the rental key in journal"), found.end())
        << ::testing::PrintToString(found);
    EXPECT_NE(std::find(found.begin(), found.end(), "the toncenter key in journal"), found.end())
        << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace zl::app

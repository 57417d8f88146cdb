// The top-up supplier end to end: the program in browser mode, signed in, checks a login at
// the fake supplier, hands it to the fake server, forgets it again and forwards the top-up
// operations as remote commands.
#include "desktop/suppliers/tests/e2e_member.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
using fakes::FakeTopup;

// Points the program at a fake top-up supplier and signs in before each test. A connect there
// takes two requests, one for a token and one for the balance, and each route is scripted
// separately.
class TopupEndToEnd : public SupplierEndToEnd {
  protected:
    void SetUp() override {
        start_with_fakes({{"ZUVELO_TOPUP_URL", topup.base_url()}});
        sign_in_through_proxy();
    }

    // The bodies of the login uploads the fake server has received, oldest first.
    std::vector<nlohmann::json> uploads() const {
        return server.bodies("POST", "/api/v1/cloud/topup");
    }

    FakeTopup topup;
};

TEST_F(TopupEndToEnd, LoginCheckedRefusedAndForgotten) {
    // The balance may come as a JSON string with blanks around it: " 1500.50 " has to be read as
    // the number 1500.5.
    topup.script(FakeTopup::Route::Balance, {FakeTopup::json(200, R"(" 1500.50 ")")});
    const Reply connected =
        invoke("topup_connect", Json{{"username", "  user "}, {"password", "pw"}}.dump());
    ASSERT_EQ(connected.status, 200u) << connected.body;
    EXPECT_EQ(connected.body, "1500.5");
    ASSERT_EQ(topup.requests(FakeTopup::Route::Token).size(), 1u);
    // The username arrives trimmed. The keys stand in another order here than in the uploaded text
    // below, so the two are separate serialisations, and both are compared as exact text.
    EXPECT_EQ(topup.requests(FakeTopup::Route::Token)[0].body,
              R"({"password":"pw","username":"user"})");
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (Json{{"value", R"({"username":"user","password":"pw"})"}}));

    // A refused login sends nothing on.
    topup.script(FakeTopup::Route::Token, {FakeTopup::json(401, "")});
    const Reply refused =
        invoke("topup_connect", Json{{"username", "other"}, {"password", "pw2"}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "rejected"}, {"message", "Поставщик не принял логин или пароль"}}));
    // Still the one upload of the accepted login; the refused one went no further than the
    // supplier.
    EXPECT_EQ(uploads().size(), 1u);

    const Json status = {{"connected", false}, {"orders", Json::array()}};
    // Forgetting finishes with this command, so its answer must be ready before the call.
    server.script_command("topup.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("topup_forget"), status);
    ASSERT_EQ(uploads().size(), 2u);
    // The null value tells the server that the login has been removed.
    EXPECT_EQ(uploads()[1], (Json{{"value", nullptr}}));
    EXPECT_EQ(commands().back(), (Json{{"name", "topup.status"}, {"args", Json::object()}}));
}

// The program's peak resident memory, from /proc.
std::size_t peak_kib(pid_t pid) {
    // The kernel writes the line as the label, padding, a number and "kB". The label is 6
    // characters long, and stoul skips the padding and stops at the unit, so the result is in KiB.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    // Marks the test as failed without ending it, so a value still has to be returned.
    ADD_FAILURE() << "no VmHWM for " << pid;
    return 0;
}

// An answer far past 16 MiB is not read on, so the program's memory does not grow with it.
TEST_F(TopupEndToEnd, AHugeAnswerIsNoAnswerAndIsNotHeld) {
    // 96 shifted left by 20 is 100663296 bytes, or 96 MiB, six times the 16 MiB limit.
    const std::size_t huge = 96u << 20;
    // Leading blanks are allowed in JSON, so the whole body would read as a balance of 1500. The
    // refusal therefore comes from its size and not from its form.
    topup.script(FakeTopup::Route::Balance,
                 {FakeTopup::json(200, std::string(huge, ' ') + "1500")});
    // Taken after the sign-in, so the memory used by startup is already in the peak. A peak does
    // not fall, so the difference below is what this one call added.
    const std::size_t before = peak_kib(launcher_->pid());
    const Reply refused =
        invoke("topup_connect", Json{{"username", "user"}, {"password", "pw"}}.dump());
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(refused.json(),
              (Json{{"kind", "rejected"}, {"message", "Поставщик не ответил на запрос"}}));
    // In KiB the limit is 100663296 / 1024 / 2 = 49152, half the answer. Holding the whole body
    // would add about 98304 and fail.
    EXPECT_LT(peak_kib(launcher_->pid()) - before, huge / 1024 / 2);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(TopupEndToEnd, ATestOrderGoesUpWithAFloatQuantity) {
    server.script_command("topup.test", {1, false, {{"orderId", "T1"}}, std::nullopt, false});
    // The whole number 3 has to leave as 3.0, and the login that was not given as null.
    EXPECT_EQ(invoke_ok("topup_test", {{"serviceId", 5}, {"quantity", 3}}),
              (Json{{"orderId", "T1"}}));
    const auto posted = server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_FALSE(posted.empty());
    // dump sorts the keys of the parsed body, so this text fixes the values and their number types
    // but not the order on the wire.
    EXPECT_EQ(posted.back().dump(),
              R"({"args":{"login":null,"quantity":3.0,"serviceId":5},"name":"topup.test"})");

    // A fractional service id is refused before anything is sent, so the command count stays the
    // same.
    const Reply refused = invoke("topup_test", Json{{"serviceId", 12.5}, {"quantity", 3}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(commands().size(), posted.size());
}

TEST_F(TopupEndToEnd, TeamMemberMayReadButNotRefund) {
    join_as_team_member();
    // A fatal failure in the helper does not end the test by itself.
    if (HasFatalFailure()) return;

    const std::size_t sent = commands().size();
    const Reply refund = invoke("topup_refund", Json{{"orderId", "A1"}}.dump());
    EXPECT_EQ(refund.status, 400u);
    EXPECT_EQ(refund.json(),
              (Json{{"kind", "forbidden"}, {"message", "Это настраивает владелец аккаунта"}}));
    // The refund is turned down inside the program; the server hears nothing of it.
    EXPECT_EQ(commands().size(), sent);

    const Json status = {{"connected", true}};
    server.script_command("topup.status", {0, false, status, std::nullopt, false});
    EXPECT_EQ(invoke_ok("topup_status"), status);
    // The status is open to a team member and adds one command to the log.
    ASSERT_EQ(commands().size(), sent + 1);
    EXPECT_EQ(commands().back(), (Json{{"name", "topup.status"}, {"args", Json::object()}}));
}

}  // namespace
}  // namespace zl::app

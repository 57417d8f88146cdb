// accounts_create end to end: the program in browser mode, signed in to the fake
// marketplace, appends to an offer and creates a lot with their auto-delivery lines, reports
// each lot, records the history the next plan reads, and stops on accounts_cancel.
#include "accounts/plan.hpp"
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_lots.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

constexpr std::uint64_t e2e_node = 12;
constexpr std::uint64_t e2e_bare_node = 34;

Json lot(std::uint64_t key, const std::string& title, std::vector<std::string> logins,
         std::optional<std::uint64_t> existing) {
    Json secrets = Json::array();
    Json fingerprints = Json::array();
    for (const auto& login : logins) {
        secrets.push_back(login + ":pw");
        fingerprints.push_back(accounts::account_fingerprint(login));
    }
    Json values =
        Json::array({Json::array({"fields[summary][ru]", title}), Json::array({"price", "120"})});
    return {{"key", key},
            {"title", title},
            {"values", values},
            {"secrets", secrets},
            {"existing", existing ? Json(*existing) : Json(nullptr)},
            {"fingerprints", fingerprints}};
}

Json upload_request(Json lots) {
    return {{"request",
             {{"nodeId", e2e_node},
              {"game", "Dota 2"},
              {"section", "Аккаунты"},
              {"deactivateAfterSale", false},
              {"lots", std::move(lots)}}}};
}

class AccountsUploadEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        fakes::FakeSection section{e2e_node, "Аккаунты", 101, {{100, "Старый лот", 100.0}}};
        section.auto_delivery = true;
        section.offers[0].auto_delivery = true;
        section.offers[0].secrets = "u1:pw";
        lots_.put_section(section);
        lots_.put_section({e2e_bare_node, "Предметы", 102, {{200, "Без автовыдачи", 50.0}}});
        start_with_fakes();
        sign_in_through_proxy();
        ASSERT_EQ(open_events(events_, "/events?token=" + token_, origin_), 101u);
    }

    // accounts_plan over the accounts of `text`, one per line.
    Json plan_of(const std::string& text) {
        return invoke_ok(
            "accounts_plan",
            {{"request",
              {{"text", text},
               {"template",
                {{"titleRu", "Аккаунт"}, {"delivery", "{логин}:{пароль}"}, {"price", 5}}}}}});
    }

    fakes::FakeLotStore lots_{market};
    websocket::stream<tcp::socket> events_{io_};
};

TEST_F(AccountsUploadEndToEnd, ThreeLotsReportedRecordedAndKnownToTheNextPlan) {
    const Json out =
        invoke_ok("accounts_create",
                  upload_request(Json::array({lot(1, "Старый лот", {"u1", "u2"}, 100),
                                              lot(2, "Аккаунт Steam", {"u3", "u4"}, std::nullopt),
                                              lot(3, "Без автовыдачи", {"u5"}, 200)})));
    ASSERT_EQ(out["results"].size(), 3u);
    EXPECT_EQ(out["stopped"], false);
    EXPECT_EQ(out["results"][0]["accounts"], 1);  // u1 was there already
    EXPECT_EQ(out["results"][2]["message"], "У этого лота нет автовыдачи");
    const auto created = out["results"][1]["offerId"];
    ASSERT_TRUE(created.is_number()) << out.dump();
    EXPECT_EQ(lots_.find_offer(created.get<std::uint64_t>())->secrets, "u3:pw\nu4:pw");
    EXPECT_EQ(lots_.find_offer(100)->secrets, "u1:pw\nu2:pw");

    for (std::uint64_t key = 1; key <= 3; ++key) {
        const Json item = wait_event(events_, "accounts-item");
        EXPECT_EQ(item["key"], key);
        if (key == 2) {
            EXPECT_EQ(item["offerId"], nullptr);
        }
    }
    const Json entry = wait_event(events_, "automation-entry", [](const Json& payload) {
        return payload["message"].get<std::string>().starts_with("Выгрузка аккаунтов");
    });
    EXPECT_EQ(entry["level"], "warn");
    EXPECT_EQ(entry["message"],
              "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 2 из 3, аккаунтов 3, ошибок 1");

    const Json file = Json::parse(testing::read_file(data() / "accounts.json"));
    ASSERT_EQ(file["batches"].size(), 1u);
    EXPECT_EQ(file["batches"][0]["lots"][1]["offerId"], created);
    for (const char* login : {"u1", "u2", "u3", "u4"}) {
        EXPECT_TRUE(file["known"].contains(accounts::account_fingerprint(login))) << login;
    }
    EXPECT_EQ(file["known"].size(), 4u);
    const Json history = invoke_ok("accounts_history");
    EXPECT_EQ(history["known"], 4);
    EXPECT_EQ(history["batches"], file["batches"]);

    const Json plan = plan_of("u2:pw\nu5:pw");
    EXPECT_EQ(plan["plan"]["rows"][0]["known"], true);
    EXPECT_EQ(plan["plan"]["rows"][0]["problem"], "Этот аккаунт уже выгружали раньше");
    EXPECT_EQ(plan["plan"]["rows"][1]["known"], false);
}

TEST_F(AccountsUploadEndToEnd, CancelDuringTheFirstLot) {
    // The cancel arrives while the first lot's save is at the marketplace.
    lots_.on_save([this](std::size_t number) {
        if (number == 0) {
            EXPECT_EQ(invoke("accounts_cancel").status, 200u);
        }
    });
    const Json out = invoke_ok(
        "accounts_create", upload_request(Json::array({lot(1, "Первый", {"a1"}, std::nullopt),
                                                       lot(2, "Второй", {"a2"}, std::nullopt),
                                                       lot(3, "Третий", {"a3"}, std::nullopt)})));
    lots_.on_save({});
    EXPECT_EQ(out["results"].size(), 1u);
    EXPECT_EQ(out["results"][0]["ok"], true);
    EXPECT_EQ(out["stopped"], true);
    const Json entry = wait_event(events_, "automation-entry", [](const Json& payload) {
        return payload["message"].get<std::string>().starts_with("Выгрузка аккаунтов");
    });
    EXPECT_EQ(entry["message"],
              "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 1 из 1, аккаунтов 1, остановлено");
    EXPECT_EQ(entry["level"], "success");
}

// The program killed while the second of three lots is at the marketplace: started again,
// it plans the first lot's accounts as uploaded before.
TEST_F(AccountsUploadEndToEnd, KilledMidUploadTheDeliveredLotStaysKnown) {
    const pid_t pid = launcher_->pid();
    lots_.on_save([pid](std::size_t number) {
        if (number == 1) ::kill(pid, SIGKILL);
    });
    const Reply answer = send_only(
        "accounts_create", upload_request(Json::array({lot(1, "Первый", {"k1", "k2"}, std::nullopt),
                                                       lot(2, "Второй", {"k3"}, std::nullopt),
                                                       lot(3, "Третий", {"k4"}, std::nullopt)}))
                               .dump());
    lots_.on_save({});
    launcher_.reset();
    // The kill ends the call without an answer; anything else is the program's own doing.
    ASSERT_EQ(lots_.saved_forms().size(), 2u)
        << "answer " << answer.status << " " << answer.body << "\nthe program's errors:\n"
        << testing::read_file(dir_.path() / "stderr.txt");
    EXPECT_EQ(answer.status, 0u) << answer.body;

    start_with_fakes();
    const Json plan = plan_of("k1:pw\nk2:pw\nk3:pw\nk4:pw");
    const Json& rows = plan["plan"]["rows"];
    ASSERT_EQ(rows.size(), 4u) << plan.dump();
    // k3's lot was at the marketplace when the program died, and the marketplace kept it.
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(rows[row]["known"], true) << row;
        EXPECT_EQ(rows[row]["problem"], "Этот аккаунт уже выгружали раньше") << row;
    }
    EXPECT_EQ(rows[3]["known"], false);  // never started
}

// The marketplace stores the second lot but its answer never comes; the third lot is
// refused. Started again, the program plans the second lot's accounts as uploaded before
// (the marketplace has them), the refused lot's as new.
TEST_F(AccountsUploadEndToEnd, ALotWhoseAnswerIsLostStaysKnownAfterARestart) {
    lots_.lose_answers({1});
    lots_.refuse_title("Третий", "price", "Укажите цену");
    const Json out = invoke_ok(
        "accounts_create", upload_request(Json::array({lot(1, "Первый", {"p1"}, std::nullopt),
                                                       lot(2, "Второй", {"p2", "p3"}, std::nullopt),
                                                       lot(3, "Третий", {"p4"}, std::nullopt)})));
    ASSERT_EQ(out["results"].size(), 3u) << out.dump();
    EXPECT_EQ(out["results"][0]["ok"], true);
    EXPECT_EQ(out["results"][1]["ok"], false);
    EXPECT_EQ(out["results"][2]["message"], "Укажите цену");
    ASSERT_EQ(lots_.saved_forms().size(), 3u);  // each save reached the marketplace once
    const auto history = Json::parse(testing::read_file(data() / "accounts.json"));
    EXPECT_EQ(history["batches"][0]["lots"].size(), 1u);

    launcher_.reset();
    start_with_fakes();
    const Json plan = plan_of("p1:pw\np2:pw\np3:pw\np4:pw");
    const Json& rows = plan["plan"]["rows"];
    ASSERT_EQ(rows.size(), 4u) << plan.dump();
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(rows[row]["known"], true) << row;
        EXPECT_EQ(rows[row]["problem"], "Этот аккаунт уже выгружали раньше") << row;
    }
    EXPECT_EQ(rows[3]["known"], false);  // refused: not on the marketplace
    EXPECT_EQ(invoke_ok("accounts_history")["known"], 3);
}

}  // namespace
}  // namespace zl::app

#pragma once

#include "desktop/bridge/tests/e2e_fixture.hpp"

namespace zl::app::browser_test {

class SupplierEndToEnd : public EndToEnd {
  protected:
    // Out of the owner's account and into the same account as a team member, who reaches
    // the marketplace through the server's relay.
    void join_as_team_member() {
        constexpr const char* code = "ABCD-EFGH-JKMN-PQRS";
        server.set_team_owner(market.account().username, market.account().user_id);
        server.add_invite(code, "Помощник");
        server.set_relay([this](const fakes::Request&) {
            return fakes::Response::text(200, market.main_page_html(true),
                                         "text/html; charset=utf-8");
        });
        ASSERT_EQ(invoke("auth_logout").status, 200u);
        const Reply joined = invoke("auth_join", Json{{"code", code}}.dump());
        ASSERT_EQ(joined.status, 200u) << joined.body;
    }

    std::vector<nlohmann::json> commands() const {
        return server.bodies("POST", "/api/v1/cloud/command");
    }
};

}  // namespace zl::app::browser_test

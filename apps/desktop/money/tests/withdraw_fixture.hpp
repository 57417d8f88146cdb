#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "autopilot/settings.hpp"
#include "core/json_record.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/money/withdraw_commands.hpp"
#include "desktop/money/withdraw_page.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/pages_trade.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

namespace zl::app::testing {

// The fake marketplace's account held as signed in (no sign-in round), the withdrawal
// commands registered, and the withdraw details of the settings at hand.
struct WithdrawHarness : AuthHarness {
    explicit WithdrawHarness(SessionOrigin origin = SessionOrigin::Manual) {
        register_withdraw_commands(table, app());
        const StoredSession stored{key(), "ua", origin, false};
        auto client = build_session_client(app(), stored);
        EXPECT_TRUE(client.ok());
        market::MainPage page;
        page.profile.id = market.account().user_id;
        slots().session = HeldSession{*client, market.account().user_id, page, stored};
        slots().set_view(AuthState::Slots::View{stored, market.account().user_id});
    }

    // Saved as the settings store holds them after a save.
    void save_details(autopilot::Withdraw details) {
        autopilot::Settings next = snapshot_settings(*settings);
        next.withdraw = std::move(details);
        replace_settings(*settings, std::move(next));
    }
    static autopilot::Withdraw details(std::string channel, std::string wallet,
                                       std::optional<std::string> bank = std::nullopt,
                                       double reserve = 0) {
        autopilot::Withdraw out = autopilot::build_default_withdraw_settings();
        out.currency = "rub";
        out.channel = std::move(channel);
        out.wallet = std::move(wallet);
        out.bank = std::move(bank);
        out.reserve = reserve;
        return out;
    }

    fakes::WithdrawDesk& desk() { return market.withdrawals(); }
    // The rub wallet as another seller's lot shows it.
    void set_rub(std::int64_t available_cents, std::int64_t total_cents) {
        desk().set_wallet("rub", available_cents, total_cents);
    }

    std::optional<std::uint64_t> probe() { return probe_of(app()).offer_id(); }
    market::MarketClient client() { return *slots().session->client; }

    // The form fields of every request to the path, oldest first.
    std::vector<fakes::FormPairs> forms(std::string_view path) const {
        std::vector<fakes::FormPairs> out;
        for (const auto& request : market.log()) {
            if (request.path == path) out.push_back(fakes::decode_form(request.body));
        }
        return out;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) out.push_back(request.target);
        return out;
    }

    std::vector<Notice> notices() { return app().states().get<NoticeState>()->list(); }
    std::vector<JournalEntry> journal() {
        return app().states().get<Automation>()->local_entries();
    }
    JsonValue local_status() {
        return core::record_to_ordered(
            app().states().get<Automation>()->local_status())["withdraw"];
    }
    // Nothing of a sent withdrawal was recorded.
    void expect_nothing_recorded() {
        EXPECT_TRUE(notices().empty());
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(count_events("automation-status"), 0u);
        EXPECT_EQ(local_status()["note"], nullptr);
    }
};

// The kind and message of a refusal, for comparing in one expectation.
inline std::pair<core::ErrorKind, std::string> refusal(const CommandResult& result) {
    if (result.ok()) return {core::ErrorKind::Internal, "resolved: " + result->dump()};
    return {result.error().kind, result.error().message};
}

}  // namespace zl::app::testing

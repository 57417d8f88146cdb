// Saved settings label their amounts with the signed-in account's currency.
#include <gtest/gtest.h>

#include <string>

#include "desktop/money/tests/currency_fixture.hpp"

namespace zl::app::testing {
namespace {

// A save fills in missing codes only when there is both a held session to take the currency from
// and an amount to label. The undercut's € is sent in every row and has to survive each time.
TEST(SettingsSaveCurrency, EmptyCodesTakeTheHeldCardsCurrencyWhileSignedIn) {
    const struct {
        const char* name;
        bool signed_in;
        bool amounts;
        std::string codes;  // checker, dump, steam after the save
    } cases[] = {
        {"signed in, with amounts", true, true, "₽ € ₽"},
        {"signed out", false, true, " € "},
        {"signed in, nothing to label", true, false, " € "},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        // The harness constructor registers the currency commands; settings_save has to be added
        // for this test.
        register_settings_commands(h.table);
        if (!c.signed_in) h.slots().session.reset();
        autopilot::Settings sent =
            c.amounts ? CurrencyHarness::priced("") : autopilot::default_settings();
        sent.dump.currency = "€";
        const auto saved = h.call("settings_save", {{"settings", settings_json(sent)}});
        ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().message;
        const autopilot::Settings stored = h.current();
        EXPECT_EQ(
            stored.checker.currency + " " + stored.dump.currency + " " + stored.steam.currency,
            c.codes)
            << c.name;
        // The answer has to show the tree as stored, after labelling, and not the one that was
        // sent.
        EXPECT_EQ((*saved)["checker"]["currency"], stored.checker.currency) << c.name;
    }
}

}  // namespace
}  // namespace zl::app::testing

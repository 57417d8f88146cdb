/*
 * Tests how a phrase becomes wallet candidates and how one of them, or one failure, is chosen. The
 * first tests feed hand-made lists and views straight to the choosing, JSON and label functions,
 * with no network. The WalletScan tests run the whole scan against the fixture's fake toncenter,
 * whose accounts must be set before the scan starts. They then compare three things that have to
 * agree: the candidates returned, the addresses requested and the pauses between requests. A
 * failed lookup stays inside its candidate, while a bad phrase or proxy address fails the scan
 * itself.
 */
#include "ton/wallet_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ton/address.hpp"
#include "ton/phrase.hpp"
#include "ton/tests/hex.hpp"
#include "ton/tests/ton_fixture.hpp"

namespace zl::ton {
namespace {

using autopilot::WalletScheme;
using autopilot::WalletVersion;
using testing::abandon_times;
using testing::tenant_phrase;

// One phrase is valid under both schemes, so it owns four wallets. The names with ton_ use the TON
// scheme and those with multi_ the multichain one, each in v5r1 (w5) and v4r2 (v4).
constexpr const char* ton_w5 = testing::tenant_ton_w5;
constexpr const char* ton_v4 = testing::tenant_ton_v4;
constexpr const char* multi_w5 = testing::tenant_multi_w5;
constexpr const char* multi_v4 = testing::tenant_multi_v4;
// The two wallets of the 12 words.
constexpr const char* twelve_w5 = "UQBHyu-oZVDHRYQ1-rKlGqpHy5yAqanPBirEQNMNOmfHLtaT";
constexpr const char* twelve_v4 = "UQAzWZa6nM5mJev91wGc7VCSfBoIsYRqKJpV78N8Add9-RKY";

// The wallet, scheme and failure keep their defaults, so a case built from this differs from its
// neighbours only in balance and state.
WalletCandidate candidate(Amount balance, LookupState state) {
    WalletCandidate c;
    c.balance = balance;
    c.state = state;
    return c;
}

// A wallet counts as in use when it was answered and is active or holds at least one nanoton, and
// a single one suppresses every failure wherever it stands in the list. Otherwise the earliest
// failure is reported. An empty answer does not hide it: a failure next to an inactive wallet with
// 0 still comes back, because the failed lookup may have missed money.
TEST(BlindScanFailure, TheFirstFailureWhenNoAnsweredWalletIsInUse) {
    using enum LookupState;
    const auto failed = [](const char* text) {
        WalletCandidate c = candidate(0, Undetermined);
        c.failure = FragmentError{TonFailure{text}};
        return c;
    };
    const FragmentError first{TonFailure{"first"}};
    const FragmentError second{TonFailure{"second"}};
    const struct {
        const char* name;
        std::vector<WalletCandidate> list;
        std::optional<FragmentError> failure;
    } cases[] = {
        {"empty list", {}, std::nullopt},
        {"every lookup failed", {failed("first"), failed("second")}, first},
        {"an empty answer beside a failure", {failed("first"), candidate(0, Inactive)}, first},
        {"a failure after an empty answer", {candidate(0, Inactive), failed("second")}, second},
        {"every lookup answered empty",
         {candidate(0, Inactive), candidate(0, Inactive)},
         std::nullopt},
        {"an active wallet first", {candidate(0, Active), failed("first")}, std::nullopt},
        {"one nanoton after a failure", {failed("first"), candidate(1, Inactive)}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blind_scan_failure(c.list), c.failure) << c.name;
    }
}

// Balance decides before state, so 5 TON in an inactive wallet beats an active empty one in either
// order. Equal balances go to the higher index: 0, 2, 2 gives 2, where a strict "greater than"
// would stop at 1. An inactive wallet with 0 is not a choice, and neither is an undetermined one,
// even with 9 TON written in it.
TEST(PickFundedCandidate, MostTonWinsAndTiesGoToTheLaterOne) {
    using enum LookupState;
    constexpr Amount ton = 1000000000;
    const struct {
        const char* name;
        std::vector<WalletCandidate> list;
        std::optional<std::size_t> picked;
    } cases[] = {
        {"empty list", {}, std::nullopt},
        {"nothing in use", {candidate(0, Inactive), candidate(0, Inactive)}, std::nullopt},
        {"all undetermined",
         {candidate(0, Undetermined), candidate(0, Undetermined)},
         std::nullopt},
        {"0, 2, 2",
         {candidate(0, Inactive), candidate(2 * ton, Inactive), candidate(2 * ton, Active)},
         2},
        {"active empty, then 5", {candidate(0, Active), candidate(5 * ton, Inactive)}, 1},
        {"5, then active empty", {candidate(5 * ton, Inactive), candidate(0, Active)}, 0},
        {"two active empty",
         {candidate(0, Active), candidate(0, Inactive), candidate(0, Active)},
         2},
        {"one nanoton is money", {candidate(0, Inactive), candidate(1, Inactive)}, 1},
        {"3 beats 2 before it", {candidate(3 * ton, Inactive), candidate(2 * ton, Active)}, 0},
        {"one more nanoton wins",
         {candidate(2 * ton + 1, Inactive), candidate(2 * ton, Active)},
         0},
        {"undetermined never counts",
         {candidate(1, Inactive), candidate(9 * ton, Undetermined)},
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_funded_candidate(c.list), c.picked) << c.name;
    }
}

// The whole string is compared, so key order and number format are part of the contract. Balances
// are nanotons divided by 1e9: 3000000000 prints as 3.0 and 1 as 1e-9. An undetermined lookup
// prints null even though 1234567891 was passed in, so an unknown balance cannot be read as a real
// one.
TEST(WalletViewJson, KeysInOrderNumbersShortestNullsForAbsent) {
    const auto wallet = wallet_from_mnemonic(tenant_phrase, WalletVersion::V4r2, false);
    ASSERT_TRUE(wallet.ok());
    const struct {
        Amount balance;
        LookupState state;
        std::optional<double> usdt;
        std::string json;
    } cases[] = {
        {3000000000, LookupState::Inactive, std::nullopt,
         R"({"address":"UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX","version":"v4r2","scheme":"ton","balance":3.0,"usdt":null,"active":false})"},
        {0, LookupState::Active, 2.5,
         R"({"address":"UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX","version":"v4r2","scheme":"ton","balance":0.0,"usdt":2.5,"active":true})"},
        {1, LookupState::Active, 0.0,
         R"({"address":"UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX","version":"v4r2","scheme":"ton","balance":1e-9,"usdt":0.0,"active":true})"},
        {1234567891, LookupState::Undetermined, std::nullopt,
         R"({"address":"UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX","version":"v4r2","scheme":"ton","balance":null,"usdt":null,"active":false})"},
    };
    for (const auto& c : cases) {
        WalletView view = make_wallet_view(*wallet, WalletScheme::Ton, c.balance, c.state);
        // The view starts without a USDT amount, which its caller fills in afterwards. Absent
        // becomes null in the JSON, while a known zero stays 0.0.
        EXPECT_FALSE(view.usdt.has_value());
        view.usdt = c.usdt;
        EXPECT_EQ(core::write_record_compact(view), c.json);
    }
    const auto multi = wallet_from_mnemonic(tenant_phrase, WalletVersion::V5r1, true);
    ASSERT_TRUE(multi.ok());
    EXPECT_EQ(
        core::write_record_compact(
            make_wallet_view(*multi, WalletScheme::Multichain, 1234567891, LookupState::Inactive)),
        std::string(R"({"address":")") + multi_w5 +
            R"(","version":"v5r1","scheme":"multichain","balance":1.234567891,"usdt":null,"active":false})");
}

// These labels are separate from the JSON values: the same V5r1 is "W5" here and "v5r1" in the
// record.
TEST(WalletLabels, JournalNames) {
    EXPECT_EQ(wallet_version_label(WalletVersion::V5r1), "W5");
    EXPECT_EQ(wallet_version_label(WalletVersion::V4r2), "v4R2");
    EXPECT_EQ(wallet_scheme_label(WalletScheme::Ton), "фраза TON");
    EXPECT_EQ(wallet_scheme_label(WalletScheme::Multichain), "мультивалютная фраза");
}

class WalletScan : public testing::TonFixture {
  protected:
    // Takes the phrase as typed and normalizes it first, as the scan expects, then runs the task
    // to its end. The nullopt after the phrase means that no toncenter key is used.
    core::Result<std::vector<WalletCandidate>> scan(std::string_view typed,
                                                    std::optional<WalletPair> leave_out = {}) {
        return run(scan_wallet_candidates(runtime, normalize_phrase(typed), std::nullopt,
                                          proxy.url(), leave_out, options()));
    }
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& request : ton.requests()) out.push_back(request.address);
        return out;
    }
};

TEST_F(WalletScan, LooksUpEveryWalletOfThePhraseInOrderWithPauses) {
    using Strings = std::vector<std::string>;
    // substr(7) cuts the first word and its space, and an upper-case copy with list numbers, a
    // comma and a line break takes their place. The case passes only if normalize_phrase removes
    // all of that.
    const std::string numbered = "1. TENANT, \n2) " + std::string(tenant_phrase.substr(7));
    const struct {
        const char* name;
        std::string phrase;
        std::optional<WalletPair> leave_out;
        Strings addresses;
        std::vector<long> gaps;
    } cases[] = {
        {"12 words", abandon_times(11, "about"), std::nullopt, {twelve_w5, twelve_v4}, {1100}},
        {"24 words valid both ways",
         numbered,
         std::nullopt,
         {ton_w5, ton_v4, multi_w5, multi_v4},
         {1100, 1100, 1100}},
        {"current pair left out",
         std::string(tenant_phrase),
         WalletPair{WalletScheme::Ton, WalletVersion::V4r2},
         {ton_w5, multi_w5, multi_v4},
         {1100, 1100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // asked() and gaps() are compared as whole lists, so what the previous case recorded has
        // to go first.
        forget();
        const auto started = clock.steady_now();
        const auto found = scan(c.phrase, c.leave_out);
        ASSERT_TRUE(found.ok()) << found.error().message;
        Strings addresses;
        for (const auto& candidate : *found)
            addresses.push_back(friendly_address(candidate.wallet));
        EXPECT_EQ(addresses, c.addresses);
        EXPECT_EQ(asked(), c.addresses);
        // Pauses lie between lookups, so there is one fewer than there are addresses: four wallets
        // give three gaps of 1100 ms.
        EXPECT_EQ(gaps(), c.gaps);
        // A scan that leaves a pair out pauses before its first lookup too.
        const auto total =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
        // With a pair left out, two gaps and the leading pause make 3 * 1100 = 3300 ms, as long as
        // the full scan of four wallets. The 12-word case takes 1100 ms.
        EXPECT_EQ(total.count(), 1100 * static_cast<long>(c.gaps.size() + (c.leave_out ? 1 : 0)));
    }
}

TEST_F(WalletScan, CandidatesCarryTheirLookup) {
    // Money can sit at an address whose contract is not deployed yet, so this wallet must come
    // back inactive but with its 3 TON.
    ton.account(ton_v4, {"3000000000", "uninitialized"});
    ton.account(multi_w5, {"0", "active"});
    // A 200 answer with "ok" false is a failed lookup, not an overload, so it is not retried. Its
    // candidate becomes undetermined and the scan still succeeds with all four entries.
    ton.address_answers(multi_v4, {fakes::FakeToncenter::json(200, R"({"ok":false})")});
    const auto found = scan(tenant_phrase);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 4u);
    const struct {
        Amount balance;
        LookupState state;
        WalletScheme scheme;
        WalletVersion version;
    } expected[] = {
        {0, LookupState::Inactive, WalletScheme::Ton, WalletVersion::V5r1},
        {3000000000, LookupState::Inactive, WalletScheme::Ton, WalletVersion::V4r2},
        {0, LookupState::Active, WalletScheme::Multichain, WalletVersion::V5r1},
        {0, LookupState::Undetermined, WalletScheme::Multichain, WalletVersion::V4r2},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Amount is a 128-bit integer without a standard stream operator. Compared this way, a
        // mismatch reports only false, not the two amounts.
        EXPECT_TRUE((*found)[i].balance == expected[i].balance);
        EXPECT_EQ((*found)[i].state, expected[i].state);
        EXPECT_EQ((*found)[i].scheme, expected[i].scheme);
        EXPECT_EQ((*found)[i].wallet.version, expected[i].version);
    }
    // Index 1 wins with 3 TON over the active but empty wallet at index 2.
    EXPECT_EQ(pick_funded_candidate(*found), 1u);
}

TEST_F(WalletScan, PhrasesThatGiveNoWallet) {
    const std::string fifteen = abandon_times(14, "address");
    // Makes sure the 15 words pass the BIP-39 check, so that the refusal below can only come from
    // their number. That is why its kind is Rejected with a count, not Invalid.
    ASSERT_TRUE(is_bip39_phrase(phrase_words(fifteen)));
    const struct {
        const char* name;
        std::string phrase;
        core::AppError error;
    } cases[] = {
        {"blank", " \n\t ", {core::ErrorKind::Invalid, std::string(scan_refused_text)}},
        {"bad checksum",
         abandon_times(11, "abandon"),
         {core::ErrorKind::Invalid, std::string(scan_refused_text)}},
        {"word outside the list",
         abandon_times(11, "zuvelo"),
         {core::ErrorKind::Invalid, std::string(scan_refused_text)}},
        {"valid 15 words",
         fifteen,
         {core::ErrorKind::Rejected, "Нужна фраза из 12 или 24 слов, сейчас слов: 15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = scan(c.phrase);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), c.error);
    }
    // Nothing is cleared between the cases, so this covers all four phrases: each was refused
    // before any lookup.
    EXPECT_TRUE(ton.requests().empty());
    // A proxy address the client cannot use fails the scan before any lookup.
    EXPECT_EQ(run(scan_wallet_candidates(runtime, normalize_phrase(tenant_phrase), std::nullopt,
                                         "nonsense", std::nullopt, options()))
                  .error()
                  .kind,
              core::ErrorKind::Internal);
}

}  // namespace
}  // namespace zl::ton

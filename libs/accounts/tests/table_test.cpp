/*
 * Checks how account lists in plain text become tables: parse_account_table gets the text plus a
 * TableFormat, and the separators, header flag, columns, rows and truncated flag it returns are
 * compared with exact expectations. An empty format leaves separators, header and roles to
 * detection, while a filled field overrides it. The tests cover detection, quoting, column keys,
 * the placing of surplus cells, row problems, the row limit, reading a format from JSON and the
 * SteamID check. One of them compares the parser with a plain model of the surplus rule on
 * generated rows. Tests share only the small helpers at the top and can run in any order.
 */
#include "accounts/table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zl::accounts {
namespace {

using R = ColumnRole;

// Column order is kept, so position i of the result is the role of column i, and a comparison with
// this list checks the order as well as the roles.
std::vector<ColumnRole> roles_of(const ParsedTable& table) {
    std::vector<ColumnRole> out;
    for (const auto& column : table.columns) out.push_back(column.role);
    return out;
}
std::vector<std::string> keys_of(const ParsedTable& table) {
    std::vector<std::string> out;
    for (const auto& column : table.columns) out.push_back(column.key);
    return out;
}
std::vector<std::string> titles_of(const ParsedTable& table) {
    std::vector<std::string> out;
    for (const auto& column : table.columns) out.push_back(column.title);
    return out;
}

// Builds an expected row. Leaving the third argument out stands for a row without a problem. The
// braces fill TableRow by position, so these expectations depend on the order of its fields.
TableRow row(std::uint64_t line, std::vector<std::string> cells,
             std::optional<std::string> problem = std::nullopt) {
    return {line, std::move(cells), std::move(problem)};
}

// Without a header the keys come from the guessed roles and the titles from the column number,
// counted from 1.
TEST(AccountTable, TwoLineListIsLoginAndPassword) {
    const ParsedTable table = parse_account_table("user1:pass1\nuser2:pass2", {});
    EXPECT_EQ(table.separators, std::vector<std::string>{":"});
    EXPECT_FALSE(table.header);
    EXPECT_EQ(table.columns, (std::vector<TableColumn>{{R::Login, "логин", "Колонка 1"},
                                                       {R::Password, "пароль", "Колонка 2"}}));
    EXPECT_EQ(table.rows,
              (std::vector<TableRow>{row(1, {"user1", "pass1"}), row(2, {"user2", "pass2"})}));
    EXPECT_FALSE(table.truncated);
    // Pins the exact JSON: the order of the fields, roles as lower-case words, and a missing
    // problem written as null rather than left out. Renaming or reordering a field breaks this
    // string even when the comparisons above still pass.
    EXPECT_EQ(core::write_record_compact(table),
              R"({"separators":[":"],"header":false,"columns":[{"role":"login","key":"логин",)"
              R"("title":"Колонка 1"},{"role":"password","key":"пароль","title":"Колонка 2"}],)"
              R"("rows":[{"line":1,"cells":["user1","pass1"],"problem":null},{"line":2,)"
              R"("cells":["user2","pass2"],"problem":null}],"truncated":false})");
}

TEST(AccountTable, ByteOrderMarksLineEndsBlankAndCommentLines) {
    const ParsedTable table = parse_account_table(
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "a:b\r\n\r\n# note:x\n  \nc:d\r\n",
        {});
    EXPECT_EQ(table.rows, (std::vector<TableRow>{row(1, {"a", "b"}), row(5, {"c", "d"})}));
}

// Text with no usable line still gives a table with one column. Asking for a header changes
// nothing: there is no line to take as one, so the flag comes back false even with header set to
// true.
TEST(AccountTable, EmptyTextGivesOneLoginColumn) {
    for (const char* text : {"", "\n# only a comment\n   \n"}) {
        for (const std::optional<bool> header :
             {std::optional<bool>(), std::optional<bool>(true)}) {
            const ParsedTable table =
                parse_account_table(text, {std::nullopt, header, std::nullopt});
            EXPECT_EQ(table.separators, std::vector<std::string>{":"});
            EXPECT_FALSE(table.header);
            EXPECT_EQ(table.columns, (std::vector<TableColumn>{{R::Login, "логин", "Колонка 1"}}));
            EXPECT_TRUE(table.rows.empty());
        }
    }
}

// Each text has two lines, so the row count shows where the first one went: one row when it was
// taken as the header, two when it stayed data. An explicit true or false beats detection in both
// directions, as the fourth and fifth cases show with texts that detection decides the other way.
TEST(AccountTable, HeaderDecisions) {
    const struct {
        const char* text;
        std::optional<bool> header;
        bool taken;
    } cases[] = {
        {"Логин;Пароль;Почта\nu;p;u@x.ru", std::nullopt, true},
        {"Логин;a@b.ru;Почта\nu;p;u@x.ru", std::nullopt, false},  // an address is data
        {"Логин;Комментарий\nu;x", std::nullopt, false},          // one known name only
        {"Логин;Комментарий\nu;x", true, true},
        {"Логин;Пароль;Почта\nu;p;u@x.ru", false, false},
        {"LOGIN;pass-word\nu;p", std::nullopt, true},  // case and punctuation do not count
    };
    for (const auto& c : cases) {
        const ParsedTable table =
            parse_account_table(c.text, {std::nullopt, c.header, std::nullopt});
        EXPECT_EQ(table.header, c.taken) << c.text;
        EXPECT_EQ(table.rows.size(), c.taken ? 1u : 2u) << c.text;
    }
    const ParsedTable named = parse_account_table("Логин;Пароль;Почта\nu;p;u@x.ru", {});
    EXPECT_EQ(roles_of(named), (std::vector<ColumnRole>{R::Login, R::Password, R::Email}));
    EXPECT_EQ(titles_of(named), (std::vector<std::string>{"Логин", "Пароль", "Почта"}));
    EXPECT_EQ(named.rows.front().line, 2u);
}

// The same name twice does not give the same role twice, so the two keys stay distinct without
// falling back to a column number.
TEST(AccountTable, SecondPasswordColumnIsTheMailboxPassword) {
    const ParsedTable table = parse_account_table("Login:Password:Password\nu:p:q", {});
    EXPECT_EQ(roles_of(table), (std::vector<ColumnRole>{R::Login, R::Password, R::EmailPassword}));
    EXPECT_EQ(keys_of(table), (std::vector<std::string>{"логин", "пароль", "пароль_почты"}));
}

TEST(AccountTable, ExtraColumnKeys) {
    // A key is the name in lower case with blanks and hyphens turned into underscores, so Ник в
    // игре and Ник-в игре both come to ник_в_игре. The first one keeps it and the fifth column
    // becomes колонка5. The title keeps its original form.
    const ParsedTable nick =
        parse_account_table("Логин;Пароль;Ник в игре;;Ник-в игре\nu;p;n;x;y", {});
    EXPECT_EQ(roles_of(nick),
              (std::vector<ColumnRole>{R::Login, R::Password, R::Extra, R::Extra, R::Extra}));
    // An empty name and a repeated key fall back to the column's number.
    EXPECT_EQ(keys_of(nick),
              (std::vector<std::string>{"логин", "пароль", "ник_в_игре", "колонка4", "колонка5"}));
    EXPECT_EQ(nick.columns[2].title, "Ник в игре");
    EXPECT_EQ(nick.columns[3].title, "");

    // A reserved name over a column forced to extra, a second login and a skipped column.
    TableFormat format;
    // Roles given by the caller win over the names in the header. Column 1 is called Логин but is
    // forced to extra, so it may not use the key of the login role and gets колонка1; column 3 is
    // called Почта but is the login and gets логин.
    format.roles = {R::Extra, R::Password, R::Login, R::Skip};
    const ParsedTable forced = parse_account_table("Логин;Пароль;Почта;Уровень\nu;p;x;1", format);
    EXPECT_EQ(roles_of(forced),
              (std::vector<ColumnRole>{R::Extra, R::Password, R::Login, R::Skip}));
    EXPECT_EQ(keys_of(forced), (std::vector<std::string>{"колонка1", "пароль", "логин", ""}));

    // With two login columns the first takes the key логин and the other falls back to its number,
    // so the keys stay unique.
    format.roles = {R::Login, R::Password, R::Login};
    const ParsedTable twice = parse_account_table("a:b:c\nd:e:f", format);
    EXPECT_EQ(keys_of(twice), (std::vector<std::string>{"логин", "пароль", "колонка3"}));
}

TEST(AccountTable, RolesGuessedWithoutHeader) {
    const ParsedTable table =
        parse_account_table("u1:p1:a@b.ru:mp1\nu2:p2:c@d.ru:mp2\nu3:p3:e@f.ru:mp3", {});
    EXPECT_FALSE(table.header);
    EXPECT_EQ(roles_of(table),
              (std::vector<ColumnRole>{R::Login, R::Password, R::Email, R::EmailPassword}));

    // Two of three values are ids, about 67 %, which is enough to make column 1 the SteamID and
    // move login and password one place to the right. The odd value does not undo the role; it
    // shows up as a problem of the third row.
    const ParsedTable steam = parse_account_table(
        "76561198000000001;u1;p1\n76561198000000002;u2;p2\nnot-an-id;u3;p3", {});
    EXPECT_EQ(roles_of(steam), (std::vector<ColumnRole>{R::SteamId, R::Login, R::Password}));
    EXPECT_EQ(steam.rows[2].problem, "SteamID должен быть из 17 цифр и начинаться с 7656119");
}

TEST(AccountTable, SixtyPercentMakesTheEmailColumn) {
    // Three of five values (60 %) are addresses; two of five (40 %) are not enough.
    const std::string at_sixty = "u1:a@b.ru\nu2:c@d.ru\nu3:e@f.ru\nu4:x\nu5:y";
    // A second column that misses the share becomes the password, so its role alone tells on which
    // side of the limit the text fell.
    EXPECT_EQ(roles_of(parse_account_table(at_sixty, {})),
              (std::vector<ColumnRole>{R::Login, R::Email}));
    const std::string at_forty = "u1:a@b.ru\nu2:c@d.ru\nu3:e\nu4:x\nu5:y";
    EXPECT_EQ(roles_of(parse_account_table(at_forty, {})),
              (std::vector<ColumnRole>{R::Login, R::Password}));
    // Not e-mail-like: "@" first, no dot after it, a space inside.
    const std::string odd = "u1:@b.ru\nu2:c@d\nu3:e @f.ru";
    EXPECT_EQ(roles_of(parse_account_table(odd, {})),
              (std::vector<ColumnRole>{R::Login, R::Password}));
}

TEST(AccountTable, QuotedCells) {
    // The second cell is read in stages: the blank before the quote is dropped, the tab inside the
    // quotes is kept as text, each doubled quote gives one, the next single quote closes the
    // stretch, and the y after it is appended. The line therefore has three cells, like the one
    // below it.
    const ParsedTable tab = parse_account_table("u\t \"p\tq \"\"x\"\"\" y\tz\nu2\tp2\tz2", {});
    EXPECT_EQ(tab.separators, std::vector<std::string>{"\t"});
    ASSERT_EQ(tab.rows.size(), 2u);
    EXPECT_EQ(tab.rows[0].cells, (std::vector<std::string>{"u", "p\tq \"x\" y", "z"}));
    // After its quoted stretch a quote is plain; an unclosed stretch runs to the end.
    EXPECT_EQ(parse_account_table("\"a\"b\"c;d\n\"x;y", {std::vector<std::string>{";"}, false, {}})
                  .rows[1]
                  .cells,
              (std::vector<std::string>{"x;y", ""}));
    // The pair around a is the quoted stretch and goes away. The third quote stands in plain text
    // and is kept, so the cell is ab"c.
    EXPECT_EQ(parse_account_table("\"a\"b\"c;d", {std::vector<std::string>{";"}, false, {}})
                  .rows[0]
                  .cells,
              (std::vector<std::string>{"ab\"c", "d"}));
    // Quoted header names and quoted values in the rows the roles are guessed from.
    const ParsedTable header =
        parse_account_table("\"Логин\"\t\"Па\"\"роль\"\nu1\t\"p\"\"1\"\nu2\tp2", {});
    // The doubled quote becomes part of the second title, yet the name is still matched as the
    // password, because punctuation does not count in matching.
    EXPECT_TRUE(header.header);
    EXPECT_EQ(titles_of(header), (std::vector<std::string>{"Логин", "Па\"роль"}));
    EXPECT_EQ(roles_of(header), (std::vector<ColumnRole>{R::Login, R::Password}));
    EXPECT_EQ(header.rows[0].cells, (std::vector<std::string>{"u1", "p\"1"}));
    // The quotes are resolved before the guess. Two of three values then look like addresses,
    // above the 60 % needed, and the quote left inside each of them does not matter.
    const ParsedTable guessed =
        parse_account_table("u1\t\"a\"\"@b.ru\"\nu2\t\"c@d.ru\"\"\"\nu3\tx", {});
    EXPECT_EQ(roles_of(guessed), (std::vector<ColumnRole>{R::Login, R::Email}));
    EXPECT_EQ(guessed.rows[1].cells, (std::vector<std::string>{"u2", "c@d.ru\""}));
    // Two separators: no quoting.
    TableFormat two{std::vector<std::string>{";", ","}, false, {}};
    EXPECT_EQ(parse_account_table("\"a;b\",c", two).rows[0].cells,
              (std::vector<std::string>{"\"a", "b\"", "c"}));
    // A colon never quotes.
    EXPECT_EQ(parse_account_table("\"a:b\":c\nx:y:z", {}).rows[0].cells,
              (std::vector<std::string>{"\"a", "b\"", "c"}));
}

TEST(AccountTable, SurplusCells) {
    // Three pieces for two columns: the password takes pa and ss and puts the colon back between
    // them.
    EXPECT_EQ(parse_account_table("login:password\nuser:pa:ss", {}).rows,
              (std::vector<TableRow>{row(2, {"user", "pa:ss"})}));

    const std::string id = "76561198000000001";
    // Four pieces for three columns. Joining p and x in the password leaves the id in the SteamID
    // column, where it is all digits, so that position fits.
    const ParsedTable joined = parse_account_table("login:password:steamid\nu:p:x:" + id, {});
    EXPECT_EQ(joined.rows, (std::vector<TableRow>{row(2, {"u", "p:x", id})}));

    // Joining at the password would leave y as the SteamID, which is not digits. No other column
    // may take the surplus, so it stays in the last one and the row gets the message.
    const ParsedTable stuck = parse_account_table("login:password:steamid\nu:p:x:y", {});
    EXPECT_EQ(stuck.rows, (std::vector<TableRow>{row(2, {"u", "p", "x:y"},
                                                     "Лишний разделитель: не понятно, где "
                                                     "кончается пароль")}));

    // The mailbox password takes the surplus when the password cannot.
    const ParsedTable mail =
        parse_account_table("login;steamid;email;emailpassword\nu;123;a@b.ru;m;p;q", {});
    // For placing, a SteamID cell only has to be digits, so 123 passes here although it is far too
    // short for a real id.
    EXPECT_EQ(mail.rows[0].cells, (std::vector<std::string>{"u", "123", "a@b.ru", "m;p;q"}));
    // Joined at the password the e-mail cell would lose its "@": the extra column takes it.
    const ParsedTable extra =
        parse_account_table("login;password;email;note\nu;p;a@b.ru;n1;n2", {});
    EXPECT_EQ(extra.rows[0].cells, (std::vector<std::string>{"u", "p", "a@b.ru", "n1;n2"}));
    // Short rows are filled with empty cells.
    EXPECT_EQ(parse_account_table("login:password:note\nu:p", {}).rows[0].cells,
              (std::vector<std::string>{"u", "p", ""}));
}

// Where the surplus goes: the password, the mailbox password, then the extra columns, each
// kind from right to left, at the first position that leaves every SteamID column digits and
// every e-mail column an "@" (or an empty cell).
TEST(AccountTable, SurplusMergePositions) {
    const std::string merge = "Лишний разделитель: не понятно, где кончается пароль";
    // Tried: 1, then 7, 5, 3; checked: the SteamID columns 2 and 4 and the e-mail column 6.
    const std::string mixed = "login;password;steamid;a;steamid;b;email;c\n";
    const struct {
        std::string text;
        std::vector<std::string> cells;
        bool stuck;
    } cases[] = {
        {mixed + "u;p1;p2;p3;111;x;222;y;m@x.ru;z",
         {"u", "p1;p2;p3", "111", "x", "222", "y", "m@x.ru", "z"},
         false},
        {mixed + "u;p;111;x;222;y;m@x.ru;c1;c2;c3",
         {"u", "p", "111", "x", "222", "y", "m@x.ru", "c1;c2;c3"},
         false},
        {mixed + "u;p;111;x;222;b1;b2;b3;m@x.ru;c",
         {"u", "p", "111", "x", "222", "b1;b2;b3", "m@x.ru", "c"},
         false},
        {mixed + "u;p;111;a1;a2;a3;222;b;m@x.ru;c",
         {"u", "p", "111", "a1;a2;a3", "222", "b", "m@x.ru", "c"},
         false},
        // Empty checked cells pass.
        {mixed + "u;p;;x;;y;;c1;c2;c3", {"u", "p", "", "x", "", "y", "", "c1;c2;c3"}, false},
        // Every position fails at the e-mail column, the last checked one.
        {mixed + "u;p;111;x;222;y;333;z;nomail;c",
         {"u", "p", "111", "x", "222", "y", "333", "z;nomail;c"},
         true},
        // ... or at the last SteamID column.
        {"login;password;a;steamid;steamid\nu;p;a;1;2;x", {"u", "p", "a", "1", "2;x"}, true},
        // No column can take the surplus.
        {"login;steamid\nu;1;2", {"u", "1;2"}, true},
        // The mailbox password before the extra column after it.
        {"login;password;email;пароль почты;note\nu;p;a@b.ru;m1;m2;n",
         {"u", "p", "a@b.ru", "m1;m2", "n"},
         false},
    };
    for (const auto& c : cases) {
        const ParsedTable table = parse_account_table(c.text, {});
        ASSERT_EQ(table.rows.size(), 1u) << c.text;
        EXPECT_EQ(table.rows[0].cells, c.cells) << c.text;
        // Compares with this one message only, because a row that was placed can still carry
        // another problem: 111 is enough for placing but is no complete SteamID.
        EXPECT_EQ(table.rows[0].problem == merge, c.stuck) << c.text;
    }
    // The joined cell keeps the separators that stood in it.
    const TableFormat two{std::vector<std::string>{":", "|"}, true, std::nullopt};
    // Both separators split, so the row has four pieces for three columns. The password joins p1
    // and p2 with the colon that stood between them, not with the separator used elsewhere in the
    // row.
    EXPECT_EQ(parse_account_table("login|password:steamid\nu|p1:p2|111", two).rows[0].cells,
              (std::vector<std::string>{"u", "p1:p2", "111"}));
}

// The surplus rule taken literally (merge at each position in turn, then check the merged
// row) against the parser, on generated rows over headers with several checked columns.
TEST(AccountTable, SurplusMergeMatchesTheRuleOnGeneratedRows) {
    // The layouts differ in the number and order of checked columns. The last one has no column
    // that may take the surplus, so each of its rows is expected to be stuck.
    const std::vector<std::vector<ColumnRole>> layouts{
        {R::Login, R::Password, R::SteamId, R::Extra, R::SteamId, R::Extra, R::Email, R::Extra},
        {R::Extra, R::Email, R::Password, R::Email, R::EmailPassword, R::SteamId, R::Extra},
        {R::Login, R::SteamId, R::SteamId, R::SteamId, R::Password, R::Extra, R::Extra},
        {R::Email, R::Extra, R::Email, R::Extra, R::Email, R::EmailPassword, R::Password},
        {R::Login, R::SteamId, R::Email},
    };
    const std::vector<std::string> values{"", "12", "7", "a@b", "x", "@", "1a", "m@x.ru"};
    const std::vector<std::string> separators{";", ","};
    std::uint32_t seed = 12345;
    // The fixed seed gives the same rows on each run, so a failure can be repeated. The 32-bit
    // product wraps around, which is well defined for unsigned numbers, and the shift takes the
    // upper half because the low bits of such a generator repeat in short cycles.
    const auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 16) % bound);
    };
    for (const auto& layout : layouts) {
        const std::size_t n = layout.size();
        std::vector<std::size_t> tried;
        // The outer loop ranks the kinds and the inner one walks each kind from the right; the
        // first layout gives 1, 7, 5, 3. The index is compared before it is decremented, so the
        // unsigned counter ends the loop at zero without being used below it.
        for (const ColumnRole role : {R::Password, R::EmailPassword, R::Extra}) {
            for (std::size_t i = n; i-- > 0;) {
                if (layout[i] == role) tried.push_back(i);
            }
        }
        // The header fixes the column count; the roles come from the format.
        std::string text = "h0";
        for (std::size_t i = 1; i < n; ++i) text += ";h" + std::to_string(i);
        text += '\n';
        std::vector<std::vector<std::string>> expected;
        std::vector<bool> stuck;
        std::set<std::size_t> chosen;
        for (int line = 0; line < 400; ++line) {
            // One to three pieces too many, so every row needs a merge. With at least three
            // columns a line has three separators or more and cannot be blank, so no line is
            // skipped and row r stays in step with expected[r].
            const std::size_t count = n + 1 + next(3);
            std::vector<std::string> texts;
            std::vector<std::string> seps;
            for (std::size_t k = 0; k < count; ++k) {
                texts.push_back(values[next(values.size())]);
                // The separator is kept beside its piece, since a row mixes both kinds and the
                // joined cell must give back the exact one. The last piece has none after it,
                // which keeps both lists the same length.
                seps.push_back(k + 1 < count ? separators[next(2)] : "");
                text += texts.back() + seps.back();
            }
            text += '\n';
            // Joins the count - n + 1 pieces from p on, so the result has n cells. With n = 3,
            // count = 5 and p = 1 these are piece 0, pieces 1 to 3 joined, and piece 4. p must be
            // below n, or the range after the join would start past the end.
            const auto merged_at = [&](std::size_t p) {
                std::vector<std::string> out(texts.begin(), texts.begin() + p);
                std::string joined;
                for (std::size_t k = p; k <= p + (count - n); ++k) {
                    joined += texts[k];
                    if (k < p + (count - n)) joined += seps[k];
                }
                out.push_back(joined);
                out.insert(out.end(), texts.begin() + p + (count - n) + 1, texts.end());
                return out;
            };
            // An empty SteamID cell passes because the search finds no character other than a
            // digit; for the e-mail the empty case needs its own condition.
            const auto passes = [&](const std::vector<std::string>& cells) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::string& cell = cells[i];
                    if (layout[i] == R::SteamId &&
                        cell.find_first_not_of("0123456789") != std::string::npos) {
                        return false;
                    }
                    if (layout[i] == R::Email && !cell.empty() &&
                        cell.find('@') == std::string::npos) {
                        return false;
                    }
                }
                return true;
            };
            std::optional<std::vector<std::string>> fitted;
            // The first position that passes wins, so the order in tried decides between several
            // that fit. If none passes, the row is expected with its surplus in the last column.
            for (const std::size_t p : tried) {
                auto cells = merged_at(p);
                if (passes(cells)) {
                    fitted = std::move(cells);
                    chosen.insert(p);
                    break;
                }
            }
            stuck.push_back(!fitted);
            expected.push_back(fitted ? *fitted : merged_at(n - 1));
        }
        const ParsedTable table =
            parse_account_table(text, {std::vector<std::string>{";", ","}, true, layout});
        // Has to stop the test on a mismatch, as the loop below indexes table.rows by the expected
        // count.
        ASSERT_EQ(table.rows.size(), expected.size());
        std::size_t stuck_rows = 0;
        for (std::size_t r = 0; r < expected.size(); ++r) {
            EXPECT_EQ(table.rows[r].cells, expected[r]) << "line " << table.rows[r].line;
            EXPECT_EQ(
                table.rows[r].problem == "Лишний разделитель: не понятно, где кончается пароль",
                stuck[r])
                << "line " << table.rows[r].line;
            if (stuck[r]) ++stuck_rows;
        }
        // Every position that may take the surplus takes it in some row (a position is out of
        // reach when an earlier tried one has the same checked columns on its left), and some
        // rows fit nowhere.
        std::set<std::size_t> reachable;
        std::set<std::size_t> partitions;
        // Checked columns left of p keep their own pieces and those right of it are shifted by the
        // surplus, so positions with the same count on the left pass or fail together. In the
        // third layout 4, 6 and 5 all have three on the left, so only 4 can be chosen; in the
        // fourth, 5 shares its count with 6, which leaves 6, 3 and 1.
        for (const std::size_t p : tried) {
            const auto left = std::count_if(layout.begin(), layout.begin() + p, [](ColumnRole r) {
                return r == R::SteamId || r == R::Email;
            });
            if (partitions.insert(left).second) reachable.insert(p);
        }
        EXPECT_EQ(chosen, reachable);
        EXPECT_GT(stuck_rows, 0u);
    }
}

TEST(AccountTable, RowProblems) {
    const std::string text =
        "Логин;Пароль;Почта;SteamID\n"
        "User1;p;a@b.ru;76561198000000001\n"
        ";;a@b.ru;\n"
        "u2;;;\n"
        "u3;p;nomail;\n"
        "u4;p;;7656119800000000\n"
        "u5;p;;86561198000000001\n"
        "user1;p;;\n"
        "u6;p;;\n";
    const ParsedTable table = parse_account_table(text, {});
    std::vector<std::optional<std::string>> problems;
    for (const auto& r : table.rows) problems.push_back(r.problem);
    const std::string steam = "SteamID должен быть из 17 цифр и начинаться с 7656119";
    EXPECT_EQ(problems, (std::vector<std::optional<std::string>>{
                            std::nullopt, "Нет логина", "Нет пароля", "В колонке почты нет @",
                            steam, steam, "Повтор: этот логин уже есть в строке 2", std::nullopt}));
}

TEST(AccountTable, OnlyRowsWithoutProblemsRegisterTheirLogin) {
    const ParsedTable table = parse_account_table("login:password\nu1:\nU1:p\nu1:q", {});
    EXPECT_EQ(table.rows[0].problem, "Нет пароля");
    EXPECT_EQ(table.rows[1].problem, std::nullopt);
    EXPECT_EQ(table.rows[2].problem, "Повтор: этот логин уже есть в строке 3");
}

TEST(AccountTable, RowLimit) {
    // Tries the limit from both sides: exactly 5000 rows fit and do not count as truncated, while
    // the 5001st is dropped and sets the flag.
    for (const std::size_t lines : {4999u, 5000u, 5001u}) {
        std::string text = "login:password\n";
        for (std::size_t i = 0; i < lines; ++i) text += "u" + std::to_string(i) + ":p\n";
        const ParsedTable table = parse_account_table(text, {});
        EXPECT_EQ(table.rows.size(), std::min<std::size_t>(lines, 5000)) << lines;
        EXPECT_EQ(table.truncated, lines > 5000) << lines;
        EXPECT_EQ(table.rows.back().line, std::min<std::size_t>(lines, 5000) + 1);
    }
}

TEST(AccountTable, SeparatorDetection) {
    // In a:b|c either sign alone gives two cells and both together give three, and the pair is
    // what comes back.
    const struct {
        const char* text;
        std::vector<std::string> separators;
    } cases[] = {
        {"a|b|c\nd|e|f", {"|"}},
        {"a;b\nc;d", {";"}},
        {"a:b|c\nd:e|f", {":", "|"}},
        {"a:b;c\nd:e;f", {":", ";"}},
        {"a,b\nc,d", {","}},
        {"a----b\nc----d", {"----"}},
        {"a\tb:c\nd\te:f", {"\t"}},  // equal in every way: the earlier candidate
        {"one\ntwo", {":"}},         // nothing splits: the fallback
        // Tab splits 4 of 5 lines in two (800 per mille, consistent); the colon splits 3 of
        // 5 in three: the consistent one wins over the larger count.
        {"a:b:c\td\na:b:c\td\na:b:c\td\ne\tf\ng:h", {"\t"}},
        // 3 of 4 (750 per mille): neither is consistent, the larger count wins.
        {"a:b:c\td\na:b:c\td\ne\tf\ng:h:i", {":"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_account_table(c.text, {}).separators, c.separators) << c.text;
    }
}

TEST(AccountTable, GivenSeparators) {
    TableFormat only_empty{std::vector<std::string>{""}, std::nullopt, std::nullopt};
    EXPECT_EQ(parse_account_table("a;b\nc;d", only_empty).separators,
              std::vector<std::string>{";"});
    TableFormat with_empty{std::vector<std::string>{",", ""}, std::nullopt, std::nullopt};
    const ParsedTable table = parse_account_table("\"a,b\",c\nd,e", with_empty);
    // The list comes back as it was given, and with two entries quoting is off: the comma inside
    // the quotes splits and the quotes stay in the cells.
    EXPECT_EQ(table.separators, (std::vector<std::string>{",", ""}));
    EXPECT_EQ(table.rows[0].cells, (std::vector<std::string>{"\"a", "b\"", "c"}));
    // Longest first: "::" before ":".
    TableFormat longer{std::vector<std::string>{":", "::"}, false, std::nullopt};
    // Trying the single colon first would cut :: in two and give a fourth, empty cell between a
    // and b.
    EXPECT_EQ(parse_account_table("a::b:c", longer).rows[0].cells,
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AccountTable, RolesListLongerOrShorter) {
    TableFormat longer;
    // The text decides the number of columns: with two cells to a line, the third and fourth roles
    // are dropped rather than adding empty columns.
    longer.roles = {R::Password, R::Login, R::Extra, R::Extra};
    const ParsedTable a = parse_account_table("x:y\nz:w", longer);
    EXPECT_EQ(roles_of(a), (std::vector<ColumnRole>{R::Password, R::Login}));
    TableFormat shorter;
    // Only column 1 is set. The others keep their guessed roles, so column 2 stays the password
    // although no login column is left.
    shorter.roles = {R::Skip};
    const ParsedTable b = parse_account_table("x:y:a@b.ru\nz:w:c@d.ru", shorter);
    EXPECT_EQ(roles_of(b), (std::vector<ColumnRole>{R::Skip, R::Password, R::Email}));
}

TEST(AccountTable, FormatReader) {
    // json::parse throws on malformed text, so a result that is not ok means the reader refused
    // well-formed JSON.
    const auto read = [](const char* text) {
        return core::read_record_value<TableFormat>(nlohmann::json::parse(text));
    };
    // A role may be a plain word, or an object with the word as its one key and null as the value.
    const auto object =
        read(R"({"separators":[";"],"header":true,"roles":["login",{"skip":null}]})");
    ASSERT_TRUE(object.ok()) << object.error().message();
    EXPECT_EQ(object.value().roles, (std::vector<ColumnRole>{R::Login, R::Skip}));
    // An array fills the fields by position: null for the separators, false for the header, and
    // the roles at the end may be missing.
    const auto array = read(R"([null,false])");
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array.value().header, false);
    // Refused are an unknown role, an array longer than the three fields, and a header given as
    // text instead of true or false.
    EXPECT_FALSE(read(R"({"roles":["owner"]})").ok());
    EXPECT_FALSE(read(R"([null,null,null,null])").ok());
    EXPECT_FALSE(read(R"({"header":"yes"})").ok());
}

// The lowest accepted id is 7656119 followed by ten zeros, 17 digits in all. Each refused value
// breaks one condition, the last one by a letter in place of the final digit.
TEST(SteamId64, Boundaries) {
    EXPECT_TRUE(is_steam_id64("76561190000000000"));
    EXPECT_FALSE(is_steam_id64("7656119000000000"));    // 16
    EXPECT_FALSE(is_steam_id64("765611900000000000"));  // 18
    EXPECT_FALSE(is_steam_id64("76561180000000000"));   // wrong start
    EXPECT_FALSE(is_steam_id64("7656119000000000a"));
}

}  // namespace
}  // namespace zl::accounts

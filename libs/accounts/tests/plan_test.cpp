/*
 * Checks how a parsed table, a template, the existing lots and the known accounts become an import
 * plan. The template is checked against the columns first, and a problem there stops the plan
 * before any row is looked at. Otherwise each row either joins a lot, matched by title, price and
 * fields, or carries a problem of its own. Small helpers build tables and templates in memory, so
 * no parser is involved, and user-facing messages are compared word for word. The JSON form of
 * plans and templates is covered at the end.
 */
#include "accounts/plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zl::accounts {
namespace {

using R = ColumnRole;

// A table as the parser would give it: columns by role and key, rows from line 1.
ParsedTable make_table(std::vector<TableColumn> columns,
                       std::vector<std::vector<std::string>> cells) {
    ParsedTable table;
    table.separators = {";"};
    table.columns = std::move(columns);
    std::uint64_t line = 0;
    for (auto& row : cells) table.rows.push_back({++line, std::move(row), std::nullopt});
    return table;
}

// Column positions matter: the lookup test expects indexes 0 and 2, and rows are written as login,
// password, level. A row of two cells therefore lacks the level.
std::vector<TableColumn> login_password_level() {
    return {{R::Login, "логин", "Логин"},
            {R::Password, "пароль", "Пароль"},
            {R::Extra, "уровень", "Уровень"}};
}

// The bracketed part of the title disappears when the level is blank or absent: level 5 gives
// "Аккаунт Steam уровень 5", no level gives "Аккаунт Steam". The fixed price applies as long as no
// price column is set.
Template steam_template() {
    Template t;
    t.titleRu = "Аккаунт Steam [уровень {уровень}]";
    t.delivery = "{логин}:{пароль}";
    t.price = 100;
    return t;
}

// By default there are no existing lots and no known accounts, so a test that leaves these out
// sees only the effects of the table and the template.
ImportPlan plan_of(const ParsedTable& table, const Template& t,
                   const std::vector<Existing>& existing = {}, const KnownSet& known = {},
                   bool include_known = false) {
    return build_import_plan(table, t, existing, known, include_known);
}

// "Player1 " and a tab followed by "player1" share one fingerprint: letter case and outer
// whitespace do not tell accounts apart. Known accounts are compared through this value, so a
// change in the normalising would make recorded accounts look new.
TEST(AccountFingerprint, Vectors) {
    const struct {
        const char* login;
        const char* fingerprint;
    } cases[] = {
        {"ABC", "ba7816bf8f01cfea414140de5dae2223"},
        {"", "e3b0c44298fc1c149afbf4c8996fb924"},
        {"Player1 ", "13d65aceb53ab1887e7decba787dcad6"},
        {"\tplayer1", "13d65aceb53ab1887e7decba787dcad6"},
        {"Игрок1", "9048ca272aba8140fd36c0c4e9a4e2f8"},
        // Full lower-casing: the dotted capital I becomes "i" and a combining dot.
        {"İSTANBUL", "4a4df120f7d1f3c286f58651abfcec2a"},
    };
    for (const auto& c : cases) EXPECT_EQ(account_fingerprint(c.login), c.fingerprint) << c.login;
}

// Case, runs of whitespace and the no-break space are ignored, but a title that is only the
// beginning of another does not match. Two empty titles do not match either, which keeps an
// untitled lot from being taken for a counterpart.
TEST(TitlesMatch, Cases) {
    EXPECT_TRUE(titles_match("Аккаунт Steam", "аккаунт  STEAM "));
    EXPECT_TRUE(titles_match("a\u00a0b", "A b"));
    EXPECT_FALSE(titles_match("", ""));
    EXPECT_FALSE(titles_match("  ", ""));
    EXPECT_FALSE(titles_match("Аккаунт", "Аккаунт Steam"));
}

TEST(FindColumnByKey, NormalisesTheName) {
    const auto columns = login_password_level();
    EXPECT_EQ(find_column_by_key(columns, " Уровень "), 2u);
    EXPECT_EQ(find_column_by_key(columns, "ЛОГИН"), 0u);
    EXPECT_EQ(find_column_by_key(columns, "---"), std::nullopt);
    // The skipped column's key equals the requested name, both being empty, and still nothing is
    // found: a blank name must not lead to a skipped column.
    EXPECT_EQ(find_column_by_key({{R::Skip, "", "x"}}, ""), std::nullopt);
}

TEST(ImportPlanChecks, ProblemsInOrder) {
    // Templates are filled by position: Russian title, English title, delivery, price, price
    // column, fields. Placeholder names are reported in lower case, so {Ранг} appears as {ранг}.
    // Problems and notes are compared as ordered lists, so moving a check inside the planner
    // changes the expected result.
    const struct {
        std::vector<TableColumn> columns;
        Template tmpl;
        std::vector<std::string> problems;
        std::vector<std::string> notes;
    } cases[] = {
        // Everything wrong at once, in check order.
        {{{R::Login, "логин", "Логин"}},
         {"  ", "{Почта}", "{логин}", 0, std::nullopt, {{"f", "Сервер", "", "сервер", {}}}},
         {"Отметьте, в какой колонке логин и в какой пароль", "Задайте шаблон названия",
          "В названии нельзя показывать логин, пароль и почту: название видят все покупатели",
          "В строке автовыдачи нужны {логин} и {пароль}",
          "Переменной {почта} нет среди колонок файла", "Укажите цену",
          "Для поля «Сервер» выбрана колонка «сервер», а её нет в файле"},
         {}},
        // {Логин} in the title; [{почта}] in the English title counts too.
        {login_password_level(),
         {"{Логин} аккаунт", "", "{логин}:{пароль}", 1, {}, {}},
         {"В названии нельзя показывать логин, пароль и почту: название видят все покупатели"},
         {}},
        {login_password_level(),
         {"Аккаунт", "x [{почта}]", "{логин}:{пароль}", 1, {}, {}},
         {"В названии нельзя показывать логин, пароль и почту: название видят все покупатели"},
         {"Колонки {почта} в файле нет, кусок шаблона в [скобках] с ней пропущен"}},
        // Delivery placeholders inside brackets count.
        {login_password_level(), {"Аккаунт", "", "[{логин}:{пароль}]", 1, {}, {}}, {}, {}},
        // A missing column: problem outside brackets, note inside, problem when both.
        {login_password_level(),
         {"Аккаунт {ранг}", "", "{логин}:{пароль}", 1, {}, {}},
         {"Переменной {ранг} нет среди колонок файла"},
         {}},
        {login_password_level(),
         {"Аккаунт [{ранг}]", "", "{логин}:{пароль}", 1, {}, {}},
         {},
         {"Колонки {ранг} в файле нет, кусок шаблона в [скобках] с ней пропущен"}},
        {login_password_level(),
         {"Аккаунт [{ранг}]", "{Ранг}", "{логин}:{пароль}", 1, {}, {}},
         {"Переменной {ранг} нет среди колонок файла"},
         {}},
        // An empty price column text counts as given.
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", 1, "", {}},
         {"Колонки «» для цены нет в файле"},
         {}},
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", 1, "Цена", {}},
         {"Колонки «Цена» для цены нет в файле"},
         {}},
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", -1, {}, {}},
         {"Укажите цену"},
         {}},
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", std::numeric_limits<double>::infinity(), {}, {}},
         {"Укажите цену"},
         {}},
        {login_password_level(), {"Аккаунт", "", "{логин}:{пароль}", 0.01, {}, {}}, {}, {}},
        // A price that rounds to no cent would plan lots at 0.
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", 0.004, {}, {}},
         {"Укажите цену"},
         {}},
        {login_password_level(),
         {"Аккаунт", "", "{логин}:{пароль}", 0.0049, {}, {}},
         {"Укажите цену"},
         {}},
        {login_password_level(), {"Аккаунт", "", "{логин}:{пароль}", 0.005, {}, {}}, {}, {}},
    };
    // Notes alone do not stop planning: a case with a note but no problem still has to give its
    // one lot. The price limit lies at half a cent, since 0.005 rounds to 0.01 and passes while
    // 0.0049 rounds to zero.
    for (const auto& c : cases) {
        const ParsedTable table = make_table(c.columns, {{"u", "p", "1"}});
        const ImportPlan plan = plan_of(table, c.tmpl);
        EXPECT_EQ(plan.problems, c.problems) << c.tmpl.titleRu << " / " << c.tmpl.titleEn;
        EXPECT_EQ(plan.notes, c.notes) << c.tmpl.titleRu;
        if (!c.problems.empty()) {
            EXPECT_TRUE(plan.lots.empty());
            EXPECT_EQ(plan.ready, 0u);
            // A stopped plan keeps one default entry for each table row, so rows can still be
            // matched by index.
            ASSERT_EQ(plan.rows.size(), 1u);
            EXPECT_EQ(plan.rows[0], PlannedRow{});
        } else {
            EXPECT_EQ(plan.lots.size(), 1u);
        }
    }
}

TEST(ImportPlanChecks, StoppedPlanHidesRowProblems) {
    // The missing password column stops the plan. The second row's own problem must then stay out
    // of the result, leaving two default entries.
    ParsedTable table = make_table({{R::Login, "логин", "Логин"}}, {{"u"}, {""}});
    table.rows[1].problem = "Нет логина";
    const ImportPlan plan = plan_of(table, steam_template());
    EXPECT_EQ(plan.rows, (std::vector<PlannedRow>(2)));
}

TEST(ImportPlanPrice, Cells) {
    // Spaces and the currency sign are dropped and a comma works as the decimal point, but a dot
    // and a comma together are refused. Rounding acts on the stored double: 1.005 is held slightly
    // below its decimal value and gives 1.00, while 10.005 is held slightly above and gives 10.01.
    // A blank cell has its own message; any other refused cell is quoted as it stands, outer
    // spaces included.
    const struct {
        const char* cell;
        std::optional<double> price;
        std::optional<std::string> problem;
    } cases[] = {
        {"1 500,50 \u20bd", 1500.5, {}},
        {"-5", 5.0, {}},
        {"10.005", 10.01, {}},
        {"2.004", 2.0, {}},
        {"1.005", 1.0, {}},
        {"0,01", 0.01, {}},
        {"0.005", 0.01, {}},
        {"0.004", {}, "Цена «0.004» не похожа на число"},
        {"0,004", {}, "Цена «0,004» не похожа на число"},
        {"0,0049", {}, "Цена «0,0049» не похожа на число"},
        {"0", {}, "Цена «0» не похожа на число"},
        {"1.000,50", {}, "Цена «1.000,50» не похожа на число"},
        {" abc ", {}, "Цена « abc » не похожа на число"},
        {"   ", {}, "Нет цены"},
        {"", {}, "Нет цены"},
    };
    Template t = steam_template();
    // Capitalised on purpose: the column's key is "цена", and the name is normalised before the
    // lookup. With a price column set, the template's price of 100 is not a fallback for a bad
    // cell.
    t.priceColumn = "Цена";
    for (const auto& c : cases) {
        ParsedTable table = make_table({{R::Login, "логин", "Логин"},
                                        {R::Password, "пароль", "П"},
                                        {R::Extra, "уровень", "У"},
                                        {R::Extra, "цена", "Цена"}},
                                       {{"u", "p", "1", c.cell}});
        const ImportPlan plan = plan_of(table, t);
        ASSERT_TRUE(plan.problems.empty());
        if (c.price) {
            ASSERT_EQ(plan.lots.size(), 1u) << c.cell;
            EXPECT_EQ(plan.lots[0].price, *c.price) << c.cell;
        } else {
            EXPECT_EQ(plan.rows[0].problem, c.problem) << c.cell;
        }
    }
}

TEST(ImportPlanPrice, MissingCellAndTemplatePrice) {
    Template t = steam_template();
    t.priceColumn = "уровень";
    // Two cells for three columns: the price column exists, so the template passes, and the
    // missing cell is treated like a blank one.
    ParsedTable table = make_table(login_password_level(), {{"u", "p"}});
    EXPECT_EQ(plan_of(table, t).rows[0].problem, "Нет цены");
    t.priceColumn.reset();
    // The template's own price is rounded to cents just as a cell is.
    t.price = 10.005;
    EXPECT_EQ(plan_of(table, t).lots[0].price, 10.01);
}

TEST(ImportPlanFields, OptionsAndColumns) {
    Template t = steam_template();
    // Three ways to get a value: a cell matched against options, a cell taken as trimmed text, and
    // a fixed value. The fixed "v" passes through although its only option is "x", so options are
    // applied to cells, not to template values.
    t.fields = {
        {"fields[server]", "Сервер", "", "сервер", {{"1", "Ёлка"}, {"2", "Сосна  Большая"}}},
        {"fields[note]", "Заметка", "", "заметка", {}},
        {"fields[fixed]", "Фикс", "v", std::nullopt, {{"x", "y"}}}};
    const auto columns = std::vector<TableColumn>{{R::Login, "логин", "Логин"},
                                                  {R::Password, "пароль", "П"},
                                                  {R::Extra, "сервер", "Сервер"},
                                                  {R::Extra, "заметка", "Заметка"}};
    // A cell may name an option by its value or by its label, and the plan stores the value:
    // "ёлка" and "1" both give "1". Labels match regardless of case, of ё or е, and of the kind or
    // amount of whitespace. An empty cell gives an empty value without a problem, and an unmatched
    // one is quoted trimmed.
    const struct {
        const char* server;
        std::optional<std::string> value;
        std::optional<std::string> problem;
    } cases[] = {
        {"ёлка", "1", {}},
        {"  ЕЛКА  ", "1", {}},
        {"1", "1", {}},
        {"сосна большая", "2", {}},
        {"СОСНА\tБОЛЬШАЯ", "2", {}},
        {"", "", {}},
        {"2", "2", {}},
        {"3", {}, "«Сервер»: нет варианта «3»"},
        {" дуб ", {}, "«Сервер»: нет варианта «дуб»"},
    };
    for (const auto& c : cases) {
        const ImportPlan plan = plan_of(make_table(columns, {{"u", "p", c.server, "  n  "}}), t);
        if (c.value) {
            ASSERT_EQ(plan.lots.size(), 1u) << c.server;
            // Fields keep the template's order, whatever the order of the columns.
            EXPECT_EQ(plan.lots[0].fields, (std::vector<FieldPair>{{"fields[server]", *c.value},
                                                                   {"fields[note]", "n"},
                                                                   {"fields[fixed]", "v"}}))
                << c.server;
        } else {
            EXPECT_EQ(plan.rows[0].problem, c.problem) << c.server;
        }
    }
}

TEST(ImportPlanGrouping, LotsByTitlePriceAndFields) {
    Template t;
    t.titleRu = "{ru}";
    t.titleEn = "{en}";
    t.delivery = "{логин}:{пароль}";
    t.priceColumn = "цена";
    const auto columns = std::vector<TableColumn>{{R::Login, "логин", "Л"},
                                                  {R::Password, "пароль", "П"},
                                                  {R::Extra, "ru", "ru"},
                                                  {R::Extra, "en", "en"},
                                                  {R::Extra, "цена", "цена"}};
    // The second row joins the first: its title differs only in case and spacing, and 100.004
    // rounds to 100. The third has the same title at another price, and the fourth an English
    // title that differs in case, so both are refused instead of opening a second lot with the
    // same title. The fifth repeats the delivery text a:1.
    ParsedTable table = make_table(columns, {
                                                {"a", "1", "Аккаунт Steam", "Steam", "100"},
                                                {"b", "2", "аккаунт  STEAM", "Steam", "100.004"},
                                                {"c", "3", "Аккаунт Steam", "Steam", "100.01"},
                                                {"d", "4", "Аккаунт Steam", "steam", "100"},
                                                {"a", "1", "Аккаунт Steam", "Steam", "100"},
                                                {"e", "1", "Другой", "Steam", "100"},
                                                {"f", "5", "Аккаунт Steam", "Steam", "100"},
                                            });
    table.rows[0].line = 3;  // the first account's line, blank lines before it counted
    const ImportPlan plan = plan_of(table, t);
    ASSERT_EQ(plan.lots.size(), 2u);
    EXPECT_EQ(plan.lots[0].titleRu, "Аккаунт Steam");
    EXPECT_EQ(plan.lots[0].secrets, (std::vector<std::string>{"a:1", "b:2", "f:5"}));
    // These are zero-based positions in the table, not line numbers: the first account is 0 here
    // although its line is 3. Rows, secrets and fingerprints run in parallel, one entry for each
    // account.
    EXPECT_EQ(plan.lots[0].rows, (std::vector<std::uint64_t>{0, 1, 6}));
    EXPECT_EQ(plan.lots[0].fingerprints[0], account_fingerprint("a"));
    EXPECT_EQ(plan.lots[1].secrets, (std::vector<std::string>{"e:1"}));  // another lot
    const std::string other =
        "Название как в строке 3, а цена или параметры другие: добавьте в название отличие";
    EXPECT_EQ(plan.rows[2].problem, other);
    EXPECT_EQ(plan.rows[3].problem, other);  // only the English title differs
    EXPECT_EQ(plan.rows[4].problem, "Строка автовыдачи повторяет другую");
    EXPECT_EQ(plan.rows[1].lot, 0u);
    EXPECT_EQ(plan.rows[5].lot, 1u);
    EXPECT_EQ(plan.ready, 4u);
    // Ready counts the accounts placed in lots, not the lots: three in the first and one in the
    // second make 4.
    std::size_t secrets = 0;
    for (const auto& lot : plan.lots) secrets += lot.secrets.size();
    EXPECT_EQ(secrets, plan.ready);
}

TEST(ImportPlanGrouping, ExistingLots) {
    Template t = steam_template();
    t.titleRu = "{уровень}";
    const ParsedTable table = make_table(login_password_level(), {{"a", "1", "Аккаунт Steam"},
                                                                  {"b", "2", "Другой"},
                                                                  {"c", "3", "аккаунт steam"},
                                                                  {"d", "4", "Новый"}});
    // Lots 7 and 8 both match the first title, and the one listed earlier wins. The untitled lot 0
    // matches nothing.
    const std::vector<Existing> existing{
        {0, ""}, {7, "аккаунт  steam"}, {8, "Аккаунт Steam"}, {9, "другой"}};
    const ImportPlan plan = plan_of(table, t, existing);
    ASSERT_EQ(plan.lots.size(), 3u);
    EXPECT_EQ(plan.lots[0].existing, 7u);
    EXPECT_EQ(plan.lots[0].secrets.size(), 2u);
    EXPECT_EQ(plan.lots[1].existing, 9u);
    EXPECT_EQ(plan.lots[2].existing, std::nullopt);
}

TEST(ImportPlanRows, KnownAccounts) {
    const ParsedTable table =
        make_table(login_password_level(), {{"Known", "1", "5"}, {"fresh", "2", "5"}});
    // The set holds the fingerprint of "known" while the table says "Known", so the match depends
    // on the normalising.
    const KnownSet known{account_fingerprint("known")};
    const ImportPlan left_out = plan_of(table, steam_template(), {}, known, false);
    EXPECT_EQ(left_out.rows[0],
              (PlannedRow{std::nullopt, "Этот аккаунт уже выгружали раньше", true}));
    // The fresh account gets lot 0 because the row left out before it opened none.
    EXPECT_EQ(left_out.rows[1], (PlannedRow{0, std::nullopt, false}));
    const ImportPlan again = plan_of(table, steam_template(), {}, known, true);
    // Including known accounts plans the row normally but keeps the mark, so the two cases can
    // still be told apart.
    EXPECT_EQ(again.rows[0], (PlannedRow{0, std::nullopt, true}));
    EXPECT_EQ(again.ready, 2u);
    const ImportPlan none = plan_of(table, steam_template(), {}, {}, false);
    EXPECT_FALSE(none.rows[0].known);

    // A parser problem is passed on and the row is never marked known.
    ParsedTable faulty = table;
    // The parser's problem is taken before the known check, although this login is in the set.
    faulty.rows[0].problem = "Повтор: этот логин уже есть в строке 1";
    EXPECT_EQ(plan_of(faulty, steam_template(), {}, known, false).rows[0],
              (PlannedRow{std::nullopt, "Повтор: этот логин уже есть в строке 1", false}));
}

TEST(ImportPlanRows, RenderingTitlesAndSecrets) {
    // The whole title sits in brackets, so a blank level leaves nothing and the row is refused.
    // With level 7 only the brackets go, while the text inside them, such as " lvl", stays.
    Template t = steam_template();
    t.titleRu = "[{уровень}]";
    t.titleEn = "[{уровень} lvl]";
    t.delivery = "{логин}\r\n{пароль}  [почта: {уровень}]";
    const ParsedTable table =
        make_table(login_password_level(), {{"u", " p ", " "}, {"v", "q", "7"}});
    const ImportPlan plan = plan_of(table, t);
    EXPECT_EQ(plan.rows[0].problem, "Название получилось пустым");
    ASSERT_EQ(plan.lots.size(), 1u);
    EXPECT_EQ(plan.lots[0].titleRu, "7");
    EXPECT_EQ(plan.lots[0].titleEn, "7 lvl");
    // The line break in the delivery template becomes a single space and the double space shrinks
    // to one, so each secret stays on one line.
    EXPECT_EQ(plan.lots[0].secrets, (std::vector<std::string>{"v q почта: 7"}));

    // A blank English title is taken; a row with fewer cells renders the missing as nothing.
    t = steam_template();
    const ImportPlan short_row = plan_of(make_table(login_password_level(), {{"u", "p"}}), t);
    // The dropped bracket part would leave a space after "Steam"; the expected title shows that it
    // is trimmed.
    ASSERT_EQ(short_row.lots.size(), 1u);
    EXPECT_EQ(short_row.lots[0].titleRu, "Аккаунт Steam");
    EXPECT_EQ(short_row.lots[0].titleEn, "");
}

// An empty table is not a problem in itself: the template checks pass and the plan is simply
// empty.
TEST(ImportPlanRows, EmptyTable) {
    const ImportPlan plan = plan_of(make_table(login_password_level(), {}), steam_template());
    EXPECT_TRUE(plan.lots.empty());
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_TRUE(plan.problems.empty());
    EXPECT_EQ(plan.ready, 0u);
}

TEST(ImportPlanJson, KeyOrders) {
    // The second row is blank in every cell. With the title wholly in brackets it renders to
    // nothing, and that is the problem reported for it.
    const ParsedTable table = make_table(login_password_level(), {{"u", "p", "5"}, {"", "", ""}});
    std::vector<Existing> existing{{42, "Аккаунт Steam уровень 5"}};
    Template t = steam_template();
    t.titleRu = "[Аккаунт Steam уровень {уровень}]";
    const ImportPlan plan = plan_of(table, t, existing);
    // The whole text is compared, so key order counts. Absent optional values appear as null
    // rather than being left out, and a whole price is still written as 100.0.
    EXPECT_EQ(core::write_record_compact(plan),
              R"({"lots":[{"titleRu":"Аккаунт Steam уровень 5","titleEn":"","price":100.0,)"
              R"("fields":[],"secrets":["u:p"],"rows":[0],"fingerprints":[")" +
                  account_fingerprint("u") +
                  R"("],"existing":42}],"rows":[{"lot":0,"problem":null,"known":false},)"
                  R"({"lot":null,"problem":"Название получилось пустым","known":false}],)"
                  R"("problems":[],"notes":[],"ready":1})");
}

TEST(ImportPlanJson, TemplateReaders) {
    // The parse call throws on malformed JSON, so each text here must be valid JSON; only its
    // shape may be wrong.
    const auto read = [](const char* text) {
        return core::read_record_value<Template>(nlohmann::json::parse(text));
    };
    // Objects and arrays are both accepted, even side by side in one list: the first field is
    // given by position, the second by key. Unknown keys are ignored, missing ones keep their
    // defaults, and the integer 5 is read as a double.
    const auto object = read(
        R"({"titleRu":"a","price":5,"priceColumn":null,"other":1,)"
        R"("fields":[["n","l","v",null,[["1","x"],{"label":"y"}]],{"name":"m","column":"c"}]})");
    ASSERT_TRUE(object.ok()) << object.error().message();
    EXPECT_EQ(object.value().price, 5.0);
    EXPECT_FALSE(object.value().priceColumn);
    ASSERT_EQ(object.value().fields.size(), 2u);
    EXPECT_EQ(object.value().fields[0].options[1].label, "y");
    EXPECT_EQ(object.value().fields[1].column, "c");
    EXPECT_TRUE(read(R"(["a","b","c",1.5,"p",[]])").ok());
    // An array may hold no more items than the record has fields: 6 for a template, 5 for a field,
    // 2 for an option. The message gives the actual length, so one item too many in a template
    // reads as length 7.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {R"(["a","b","c",1.5,"p",[],1])", "invalid length 7, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Template"},
        {R"({"fields":[1]})", "invalid type: integer `1`, expected struct FieldValue"},
        {R"({"fields":[{"options":[true]}]})",
         "invalid type: boolean `true`, expected struct FieldOption"},
        {R"({"price":"5"})", "invalid type: string \"5\", expected f64"},
        {R"({"fields":[["a","b","c",null,[],1]]})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"fields":[{"options":[["a","b","c"]]}]})",
         "invalid length 3, expected fewer elements in array"},
    };
    for (const auto& c : refused) {
        const auto read_back = read(c.text);
        ASSERT_FALSE(read_back.ok()) << c.text;
        EXPECT_EQ(read_back.error().message(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace zl::accounts

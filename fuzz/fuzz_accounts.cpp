// A pasted list of accounts and the lots it makes: the table with guessed or given
// separators, header and column roles, then the import plan under a template. The input
// is the pasted text; a whole `accounts_plan` request in JSON is taken as well.
#include <string>

#include "accounts/plan.hpp"
#include "accounts/table.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;
using accounts::ColumnRole;

accounts::Template steam_template() {
    accounts::Template t;
    t.titleRu = "Аккаунт Steam [уровень {уровень}] {col3}";
    t.titleEn = "Steam account {логин}";
    t.delivery = "{логин}:{пароль} {почта}";
    t.price = 100;
    t.fields = {{"fields[level]", "Уровень", "", std::string("уровень"), {}}};
    return t;
}

// The formats a seller can fix, one picked by the input's first byte.
accounts::TableFormat format_of(std::uint8_t pick) {
    accounts::TableFormat format;
    switch (pick % 4) {
        case 1:
            format.separators = std::vector<std::string>{";", "\t"};
            format.header = true;
            break;
        case 2:
            format.separators = std::vector<std::string>{":", "|", "----"};
            format.header = false;
            format.roles = std::vector<ColumnRole>{ColumnRole::Login, ColumnRole::Password,
                                                   ColumnRole::Skip, ColumnRole::Email};
            break;
        case 3:
            format.roles = std::vector<ColumnRole>{ColumnRole::SteamId, ColumnRole::Extra};
            break;
        default:
            break;
    }
    return format;
}

// The answer the interface gets must be JSON it can read, whatever the paste held.
void plan(const app::PlanRequest& request) {
    const app::PlanAnswer answer =
        app::plan_accounts(request, {"00000000000000000000000000000000"});
    const auto& table = answer.table;
    ZL_FUZZ_CHECK(table.rows.size() <= accounts::max_table_rows, "at most 5,000 rows");
    std::uint64_t line = 0;
    for (const auto& row : table.rows) {
        ZL_FUZZ_CHECK(row.line > line, "rows keep their order");
        line = row.line;
    }
    ZL_FUZZ_CHECK(answer.plan.rows.size() <= table.rows.size(), "a plan row per table row");
    for (const auto& lot : answer.plan.lots) {
        ZL_FUZZ_CHECK(lot.secrets.size() == lot.rows.size(), "one delivery line per account");
    }
    if (!core::is_valid_utf8(request.text)) return;
    ZL_FUZZ_CHECK(core::parse_json_strict_ordered(core::write_record_compact(answer)).ok(),
                  "the plan reads back as JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    app::PlanRequest request;
    request.text = std::string(text);
    request.format = format_of(size > 0 ? data[0] : 0);
    request.tmpl = steam_template();
    request.existing = {{17, "Аккаунт Steam [уровень 5]"}};
    plan(request);
    request.includeKnown = true;
    request.format = {};
    plan(request);
    if (auto read = core::read_record_text<app::PlanRequest>(text); read.ok()) plan(read.value());
    return 0;
}

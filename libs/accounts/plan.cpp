/*
 * Turns a parsed table and a template into a plan of lots, without sending anything. The template
 * is checked as a whole first, and a problem there ends the planning before a single row is looked
 * at. Rows are then taken in table order: each one ends with either a problem or the index of its
 * lot. Rows whose titles share a key are gathered into one lot, provided price, fields and English
 * title agree. Titles, option labels and logins are compared in normalised form, so letter case
 * does not separate them.
 */
#include "accounts/plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "autopilot/automation_helpers.hpp"
#include "autopilot/template_syntax.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"

namespace zl::accounts {

namespace {

using autopilot::TemplatePart;

// Changing this length would make new fingerprints differ from those stored by earlier uploads,
// and known accounts would look new.
constexpr std::size_t fingerprint_bytes = 16;

// Titles that differ only in case or in runs of spaces get one key: "GTA  V" and "gta v" are the
// same lot. The letters ё and е stay different here, unlike in option_key.
std::string title_key(std::string_view title) {
    return core::collapse_white_space(core::to_lower(title));
}

// Lowercasing comes first, so a capital Ё has already become ё when it is replaced. "Тёмный" and
// "темный" give the same key.
std::string option_key(std::string_view text) {
    return core::collapse_white_space(autopilot::replace_yo_with_e(core::to_lower(text)));
}

// Halves go away from zero: 12.346 becomes 12.35, 0.005 becomes 0.01 and 0.004 becomes 0.
double round_to_cents(double value) {
    return std::round(value * 100.0) / 100.0;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void add_once(std::vector<std::string>& names, const std::string& name) {
    if (!contains(names, name)) names.push_back(name);
}

// Column positions by key: the first column holding each non-empty key.
class ColumnIndex {
  public:
    // try_emplace leaves an earlier entry alone, so of two columns with one key the left one wins.
    // find_column_by_key picks the same one, which keeps placeholders and price or field columns
    // in agreement.
    explicit ColumnIndex(const std::vector<TableColumn>& columns) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!columns[i].key.empty()) by_key_.try_emplace(columns[i].key, i);
        }
    }
    // `key` already normalised.
    std::optional<std::size_t> find(const std::string& key) const {
        if (key.empty()) return std::nullopt;
        const auto it = by_key_.find(key);
        if (it == by_key_.end()) return std::nullopt;
        return it->second;
    }

  private:
    std::unordered_map<std::string, std::size_t> by_key_;
};

// A missing column and a row shorter than the header both read as an empty cell, so callers need
// no bounds check.
std::string cell_at(const TableRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.cells.size()) return {};
    return row.cells[*column];
}

struct Checked {
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// Gathers every problem instead of stopping at the first, so the seller sees them together.
// Problems block the whole plan; notes only inform.
Checked check_template(const ParsedTable& table, const Template& tmpl, const ColumnIndex& index) {
    Checked out;
    const auto has_role = [&](ColumnRole role) {
        return std::any_of(table.columns.begin(), table.columns.end(),
                           [&](const TableColumn& c) { return c.role == role; });
    };
    if (!has_role(ColumnRole::Login) || !has_role(ColumnRole::Password)) {
        out.problems.emplace_back("Отметьте, в какой колонке логин и в какой пароль");
    }
    if (core::trim(tmpl.titleRu).empty()) out.problems.emplace_back("Задайте шаблон названия");
    if (!autopilot::account_placeholders({tmpl.titleRu, tmpl.titleEn}).empty()) {
        out.problems.emplace_back(
            "В названии нельзя показывать логин, пароль и почту: название видят все покупатели");
    }
    const auto delivery_names = autopilot::list_template_placeholders(tmpl.delivery);
    if (!contains(delivery_names, "логин") || !contains(delivery_names, "пароль")) {
        out.problems.emplace_back("В строке автовыдачи нужны {логин} и {пароль}");
    }

    // A placeholder at the top level of a text must have a column, while one inside [brackets] may
    // lack it. With neither column in the table, "{игра} [{ранг}]" gives a problem for "игра" and
    // a note for "ранг".
    std::vector<std::string> missing_required;
    std::vector<std::string> missing_optional;
    for (const std::string* text : {&tmpl.titleRu, &tmpl.titleEn, &tmpl.delivery}) {
        // Collected anew for each text: a name may be optional in the title and required in the
        // delivery line, and then it lands in both missing lists.
        std::vector<std::string> required;
        for (const TemplatePart& part : autopilot::parse_template(*text)) {
            if (part.kind == TemplatePart::Kind::Placeholder) add_once(required, part.text);
        }
        for (const auto& name : autopilot::list_template_placeholders(*text)) {
            if (index.find(name)) continue;
            add_once(contains(required, name) ? missing_required : missing_optional, name);
        }
    }
    for (const auto& name : missing_required) {
        out.problems.push_back("Переменной {" + name + "} нет среди колонок файла");
    }
    for (const auto& name : missing_optional) {
        // The problem already names this column, so a note saying it is merely skipped would
        // contradict it.
        if (contains(missing_required, name)) continue;
        out.notes.push_back("Колонки {" + name +
                            "} в файле нет, кусок шаблона в [скобках] с ней пропущен");
    }

    // A price column replaces the fixed price, which is then not checked. Here only the column's
    // presence matters; its cells are judged row by row in row_price.
    if (tmpl.priceColumn) {
        if (!find_column_by_key(table.columns, *tmpl.priceColumn)) {
            out.problems.push_back("Колонки «" + *tmpl.priceColumn + "» для цены нет в файле");
        }
    } else if (!std::isfinite(tmpl.price) || !(round_to_cents(tmpl.price) > 0.0)) {
        out.problems.emplace_back("Укажите цену");
    }
    for (const FieldValue& field : tmpl.fields) {
        if (field.column && !find_column_by_key(table.columns, *field.column)) {
            out.problems.push_back("Для поля «" + field.label + "» выбрана колонка «" +
                                   *field.column + "», а её нет в файле");
        }
    }
    return out;
}

// The price of a row, or the reason it has none.
std::variant<double, std::string> row_price(const Template& tmpl, const TableRow& row,
                                            std::optional<std::size_t> column) {
    if (!tmpl.priceColumn) return round_to_cents(tmpl.price);
    const std::string cell = cell_at(row, column);
    std::string number;
    // Currency signs, letters and spaces fall away and a comma counts as a decimal point: "1
    // 299,50 ₽" becomes "1299.50". Two separators both stay, so "1.299,50" becomes "1.299.50" and
    // is refused below.
    for (const char c : cell) {
        if (c >= '0' && c <= '9') {
            number += c;
        } else if (c == ',' || c == '.') {
            number += '.';
        }
    }
    double value = 0.0;
    // from_chars ignores the locale and stops at the first character it cannot use, so the end
    // pointer must be compared to be sure the whole text was read.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    const bool read = !number.empty() && ec == std::errc() && end == number.data() + number.size();
    // Below half a cent the price would round to nothing.
    if (read && std::isfinite(value) && round_to_cents(value) > 0.0) return round_to_cents(value);
    if (core::trim(cell).empty()) return std::string("Нет цены");
    return "Цена «" + cell + "» не похожа на число";
}

// One row's rendered values, held apart until the row has passed its checks. A row that fails
// midway therefore leaves nothing behind in a lot.
struct Candidate {
    std::string titleRu;
    std::string titleEn;
    std::vector<FieldPair> fields;
    std::string secret;
    double price = 0.0;
    std::string fingerprint;
};

}  // namespace

// Trimming and lowercasing come before hashing, so " Login7 " and "login7" count as one account.
std::string account_fingerprint(std::string_view login) {
    return core::sha256_hex_prefix(core::to_lower(core::trim(login)), fingerprint_bytes);
}

// An empty key matches nothing, not even another empty one, so untitled lots are never taken for
// the same.
bool titles_match(std::string_view a, std::string_view b) {
    const std::string first = title_key(a);
    return !first.empty() && first == title_key(b);
}

// Normalises the name but not the column keys, which must already be in normalised form.
std::optional<std::size_t> find_column_by_key(const std::vector<TableColumn>& columns,
                                              std::string_view name) {
    const std::string key = autopilot::normalize_key(name);
    if (key.empty()) return std::nullopt;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].key.empty() && columns[i].key == key) return i;
    }
    return std::nullopt;
}

ImportPlan build_import_plan(const ParsedTable& table, const Template& tmpl,
                             const std::vector<Existing>& existing, const KnownSet& known,
                             bool include_known) {
    const ColumnIndex index(table.columns);
    Checked checked = check_template(table, tmpl, index);
    ImportPlan plan;
    plan.problems = std::move(checked.problems);
    plan.notes = std::move(checked.notes);
    // Sized before the early return, so plan.rows matches the table row for row even when the
    // template is refused.
    plan.rows.resize(table.rows.size());
    if (!plan.problems.empty()) return plan;

    // check_template has made sure that a login column exists; if several carry the role, the
    // first is used.
    std::optional<std::size_t> login;
    for (std::size_t i = 0; i < table.columns.size() && !login; ++i) {
        if (table.columns[i].role == ColumnRole::Login) login = i;
    }
    const std::optional<std::size_t> price_column =
        tmpl.priceColumn ? find_column_by_key(table.columns, *tmpl.priceColumn) : std::nullopt;
    // Both lists run parallel to tmpl.fields. A field with a fixed value still gets an entry, or
    // the index f would point at another field's column and labels.
    std::vector<std::optional<std::size_t>> field_columns;
    std::vector<std::vector<std::string>> label_keys;  // of each field's options
    for (const FieldValue& field : tmpl.fields) {
        field_columns.push_back(field.column ? find_column_by_key(table.columns, *field.column)
                                             : std::nullopt);
        auto& keys = label_keys.emplace_back();
        for (const FieldOption& option : field.options) keys.push_back(option_key(option.label));
    }
    // Line breaks written in the template become spaces before parsing, so the template's own text
    // keeps the secret on one line. Breaks inside cells are not touched here.
    std::string delivery = tmpl.delivery;
    std::replace(delivery.begin(), delivery.end(), '\r', ' ');
    std::replace(delivery.begin(), delivery.end(), '\n', ' ');
    // Parsed once for all rows.
    const autopilot::TextTemplate title_ru = autopilot::parse_template(tmpl.titleRu);
    const autopilot::TextTemplate title_en = autopilot::parse_template(tmpl.titleEn);
    const autopilot::TextTemplate secret = autopilot::parse_template(delivery);

    // The first existing lot and the first planned lot of each title key.
    std::unordered_map<std::string, std::uint64_t> existing_by_title;
    for (const Existing& lot : existing) {
        std::string key = title_key(lot.title);
        if (!key.empty()) existing_by_title.try_emplace(std::move(key), lot.id);
    }
    std::unordered_map<std::string, std::size_t> lot_by_title;
    // Each lot's secrets again, so a repeat is found without a scan of the lot.
    std::vector<std::unordered_set<std::string>> lot_secrets;

    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const TableRow& row = table.rows[r];
        PlannedRow& entry = plan.rows[r];
        if (row.problem) {
            entry.problem = row.problem;
            continue;
        }
        Candidate candidate;
        candidate.fingerprint = account_fingerprint(cell_at(row, login));
        if (!known.empty() && known.contains(candidate.fingerprint)) {
            // The mark is set even when known accounts are included, so such a row is planned and
            // still shown as known.
            entry.known = true;
            if (!include_known) {
                entry.problem = "Этот аккаунт уже выгружали раньше";
                continue;
            }
        }
        // Returns no value for a missing column or a short row, but an empty string for a blank
        // cell. It refers to the current row and must not outlive this pass of the loop.
        const autopilot::TemplateLookup lookup =
            [&](std::string_view name) -> std::optional<std::string> {
            const auto column = index.find(std::string(name));
            if (!column || *column >= row.cells.size()) return std::nullopt;
            return row.cells[*column];
        };
        candidate.titleRu = autopilot::render_template(title_ru, lookup);
        // Only the Russian title has to be non-empty, since it is what groups rows into lots.
        if (candidate.titleRu.empty()) {
            entry.problem = "Название получилось пустым";
            continue;
        }
        candidate.titleEn = autopilot::render_template(title_en, lookup);
        candidate.secret = autopilot::render_template(secret, lookup);
        auto price = row_price(tmpl, row, price_column);
        if (auto* reason = std::get_if<std::string>(&price)) {
            entry.problem = std::move(*reason);
            continue;
        }
        candidate.price = std::get<double>(price);

        bool fields_ok = true;
        for (std::size_t f = 0; f < tmpl.fields.size() && fields_ok; ++f) {
            const FieldValue& field = tmpl.fields[f];
            // A fixed value is the same for all rows and is passed on without being compared with
            // the options.
            if (!field.column) {
                candidate.fields.emplace_back(field.name, field.value);
                continue;
            }
            const std::string cell(core::trim(cell_at(row, field_columns[f])));
            // A blank cell, or a field without a list of options, is taken as it stands.
            if (cell.empty() || field.options.empty()) {
                candidate.fields.emplace_back(field.name, cell);
                continue;
            }
            const std::string cell_key = option_key(cell);
            std::optional<std::size_t> fit;
            for (std::size_t o = 0; o < field.options.size() && !fit; ++o) {
                // The label is compared by key, the value exactly, and the first fit wins. With
                // label "Тёмный" and value "dark", the cells "темный" and "dark" both give "dark".
                if (label_keys[f][o] == cell_key || field.options[o].value == cell) fit = o;
            }
            if (!fit) {
                entry.problem = "«" + field.label + "»: нет варианта «" + cell + "»";
                fields_ok = false;
                break;
            }
            candidate.fields.emplace_back(field.name, field.options[*fit].value);
        }
        if (!fields_ok) continue;

        std::string key = title_key(candidate.titleRu);
        if (const auto found = lot_by_title.find(key); found != lot_by_title.end()) {
            PlannedLot& lot = plan.lots[found->second];
            // Both prices are already rounded to cents, so the half-cent margin only absorbs
            // floating-point noise: 10.00 and 10.01 still differ. Fields can be compared in order
            // because each candidate fills them in the template's order.
            const bool alike = std::fabs(lot.price - candidate.price) < 0.005 &&
                               lot.fields == candidate.fields && lot.titleEn == candidate.titleEn;
            if (!alike) {
                entry.problem = "Название как в строке " +
                                std::to_string(table.rows[lot.rows.front()].line) +
                                ", а цена или параметры другие: добавьте в название отличие";
                continue;
            }
            // insert reports false for a secret the lot already holds. Testing this before the lot
            // is changed keeps secrets, rows and fingerprints the same length, one entry per
            // account. A repeat is noticed only within its own lot.
            if (!lot_secrets[found->second].insert(candidate.secret).second) {
                entry.problem = "Строка автовыдачи повторяет другую";
                continue;
            }
            lot.secrets.push_back(std::move(candidate.secret));
            lot.rows.push_back(r);
            lot.fingerprints.push_back(std::move(candidate.fingerprint));
            entry.lot = found->second;
            ++plan.ready;
            continue;
        }
        PlannedLot lot;
        // A title that is already on sale ties the planned lot to that lot's id; otherwise the
        // field keeps its default.
        if (const auto match = existing_by_title.find(key); match != existing_by_title.end()) {
            lot.existing = match->second;
        }
        lot.titleRu = std::move(candidate.titleRu);
        lot.titleEn = std::move(candidate.titleEn);
        lot.fields = std::move(candidate.fields);
        lot.price = candidate.price;
        // Adds the set belonging to this new lot, so lot_secrets and plan.lots share their
        // indexes. The secret is copied here and must not be moved out until the next line.
        lot_secrets.emplace_back().insert(candidate.secret);
        lot.secrets.push_back(std::move(candidate.secret));
        lot.rows.push_back(r);
        lot.fingerprints.push_back(std::move(candidate.fingerprint));
        // The size before push_back is the index the lot is about to get: 0 for the first. Both
        // this line and the title map rely on being run before the lot is added.
        entry.lot = plan.lots.size();
        lot_by_title.emplace(std::move(key), plan.lots.size());
        plan.lots.push_back(std::move(lot));
        ++plan.ready;
    }
    return plan;
}

}  // namespace zl::accounts

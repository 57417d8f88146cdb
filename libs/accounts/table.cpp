/*
 * Turns a pasted account list into a table of typed columns and checked rows. The text is cut into
 * numbered content lines, the separators are taken from the format or detected, and the first line
 * may become the header. Column roles come from the header names or from sampled cells, the
 * caller's roles override them, and only then are column keys given out. A second pass splits the
 * lines one by one, fits each to the column count and records the first problem found. Until that
 * pass copies the cells into strings, they are views into the input, the splitter's separators or
 * a SplitLine's own texts, so those must outlive them.
 */
#include "accounts/table.hpp"

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <unordered_map>

#include "autopilot/automation_helpers.hpp"
#include "autopilot/template_syntax.hpp"
#include "core/text.hpp"

namespace zl::accounts {

namespace {

// Detection looks at no more than this many lines from the top, so its cost does not grow with a
// long list.
constexpr std::size_t separator_sample = 500;
constexpr std::size_t role_sample = 500;
constexpr std::size_t consistent_share = 800;  // per mille of the sampled lines

// The order matters: on an equal score detect_separators keeps the earlier entry, so a single
// separator wins over a pair that adds no columns. A pair wins where both signs are in use:
// "a:b|c" has 2 cells by ":" or by "|", but 3 by both.
const std::vector<std::vector<std::string>>& separator_candidates() {
    static const std::vector<std::vector<std::string>> candidates{
        {"\t"}, {"|"}, {";"}, {":"}, {":", "|"}, {":", ";"}, {","}, {"----"}};
    return candidates;
}

struct ContentLine {
    std::uint64_t line = 0;
    std::string_view text;
};

struct SplitCell {
    std::string_view text;       // in the line, or in the owned texts of its SplitLine
    // Views a string inside the Splitter, so a cell must not outlive the splitter that made it.
    std::string_view separator;  // what ended the cell (the splitter's own); empty for the last
};

// The cells of a line. Most cells are a stretch of the line and only view it; a cell pieced
// together around quotes keeps its text among `owned`, whose strings never move. Copying would
// leave the copy's cells viewing the original's texts, so there is none.
struct SplitLine {
    std::vector<SplitCell> cells;
    // A list, not a vector: a short string may keep its characters inside the string object, and a
    // growing vector would move that object away from under the views. Moving a whole list leaves
    // its nodes where they are.
    std::list<std::string> owned;

    SplitLine() = default;
    SplitLine(SplitLine&&) noexcept = default;
    SplitLine& operator=(SplitLine&&) noexcept = default;
    SplitLine(const SplitLine&) = delete;
    SplitLine& operator=(const SplitLine&) = delete;

    std::size_t size() const { return cells.size(); }
    const SplitCell& operator[](std::size_t i) const { return cells[i]; }
    auto begin() const { return cells.begin(); }
    auto end() const { return cells.end(); }
};

// core::trim, without asking for the Unicode properties of a text that begins and ends with
// a visible ASCII character, as almost every line and cell does.
std::string_view trim_cell(std::string_view cell) {
    // Bytes of non-ASCII characters fail this test whether char is signed (they are negative) or
    // unsigned (they lie above 0x7f), so such text goes to core::trim.
    const auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
    if (cell.empty() || (visible(cell.front()) && visible(cell.back()))) return cell;
    return core::trim(cell);
}

std::vector<ContentLine> content_lines(std::string_view text) {
    std::vector<ContentLine> lines;
    std::uint64_t number = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++number;
        const std::string_view trimmed = trim_cell(piece);
        if (!trimmed.empty() && trimmed.front() != '#') lines.push_back({number, trimmed});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Length of a UTF-8 character judged by its first byte: 0xD0 >> 5 is 6, so 2 bytes. A stray
// continuation byte or an invalid lead counts as 1, which keeps the walk moving forward. The
// length may run past a cut-off line, so callers cap it.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 1;
}

// Separators longest first, equal lengths in list order; empty ones left out.
struct Splitter {
    std::vector<std::string> separators;
    bool quoting = false;

    explicit Splitter(const std::vector<std::string>& list) {
        for (const auto& separator : list) {
            if (!separator.empty()) separators.push_back(separator);
        }
        std::stable_sort(separators.begin(), separators.end(),
                         [](const auto& a, const auto& b) { return a.size() > b.size(); });
        // Judged on the list as given, empty entries included: {","} turns quoting on, while {",",
        // ""} or a pair such as {":", ";"} leaves quotes as plain text.
        quoting = list.size() == 1 && (list[0] == "\t" || list[0] == "," || list[0] == ";");
        for (const auto& separator : separators) {
            special_[static_cast<unsigned char>(separator.front())] = true;
        }
        if (quoting) special_['"'] = true;
        // Non-ASCII bytes are kept out of the plain set so that walk steps over such characters
        // whole.
        for (std::size_t b = 0; b < 256; ++b) plain_[b] = b < 0x80 && !special_[b];
    }

    SplitLine split(std::string_view line) const {
        SplitLine cells;
        split_into(line, cells);
        return cells;
    }

    // split(line) into `line_cells`, whose room is kept from one line to the next.
    void split_into(std::string_view line, SplitLine& line_cells) const {
        auto& cells = line_cells.cells;
        cells.clear();
        line_cells.owned.clear();
        // A cell of one stretch, as most are, is taken from the line itself.
        std::string_view single;
        std::string joined;
        bool several = false;
        walk(
            line,
            [&](std::string_view piece) {
                // walk hands on no empty piece, so an empty `single` means that the cell has no
                // text yet. A second piece forces the cell into `joined`.
                if (!several && single.empty()) {
                    single = piece;
                    return;
                }
                if (!several) joined.assign(single);
                several = true;
                joined.append(piece);
            },
            [&](std::string_view separator) {
                // `text` may view `joined`, which is cleared below, so a pieced cell is copied
                // into `owned` before that. With "," as separator, the cell "a""b" arrives as a, a
                // quote and b, and is owned; "a,b" in quotes is one stretch and stays a view of
                // the line. Trimming comes after unquoting, so blanks just inside the quotes go as
                // well.
                std::string_view text = trim_cell(several ? std::string_view(joined) : single);
                if (several) text = line_cells.owned.emplace_back(text);
                cells.push_back({text, separator});
                single = {};
                joined.clear();
                several = false;
            });
    }

    // split(line).size(), without building the cells.
    std::size_t count(std::string_view line) const {
        std::size_t cells = 0;
        walk(
            line, [](std::string_view) {}, [&cells](std::string_view) { ++cells; });
        return cells;
    }

  private:
    std::array<bool, 256> special_{};  // the first bytes of the separators, and the quote
    std::array<bool, 256> plain_{};    // ASCII and not special: passed over a run at a time

    // Needs a non-empty `rest`. As the separators are sorted longest first, "----" is found before
    // a "-" in the same list. The pointer leads into `separators`.
    const std::string* match(std::string_view rest) const {
        for (const auto& separator : separators) {
            if (rest.front() == separator.front() &&
                (separator.size() == 1 || rest.starts_with(separator))) {
                return &separator;
            }
        }
        return nullptr;
    }

    // The cells of a line in order: `piece` gets each stretch of a cell's text, `end`
    // closes the cell with the separator that ended it (empty for the last one). Stretches
    // go whole rather than a character at a time.
    template <class Piece, class End>
    void walk(std::string_view line, Piece&& piece, End&& end) const {
        // The state is kept per line: a quote left open does not reach into the next line.
        bool in_quotes = false;
        bool quoted_once = false;  // the cell's quoted stretch is over; quotes are plain now
        std::size_t cell_start = 0;
        std::size_t run = 0;  // the first byte not yet handed on
        std::size_t pos = 0;
        // Hands on the bytes from `run` to `pos`, and nothing when there are none. Callers set
        // `run` anew after it, or the same bytes would be handed on twice.
        const auto flush = [&] {
            if (pos > run) piece(line.substr(run, pos - run));
        };
        while (pos < line.size()) {
            const char c = line[pos];
            if (!special_[static_cast<unsigned char>(c)]) {
                // Neither a separator nor a quote begins here; a run of plain ASCII goes at once.
                if (plain_[static_cast<unsigned char>(c)]) {
                    do {
                        ++pos;
                    } while (pos < line.size() && plain_[static_cast<unsigned char>(line[pos])]);
                } else {
                    pos += std::min(utf8_length(static_cast<unsigned char>(c)), line.size() - pos);
                }
                continue;
            }
            // Inside quotes a separator is ordinary text; only a quote has a meaning here.
            if (in_quotes) {
                if (c == '"') {
                    flush();
                    // A doubled quote stands for one quote character and leaves the quoted stretch
                    // open.
                    if (pos + 1 < line.size() && line[pos + 1] == '"') {
                        piece(std::string_view("\""));
                        pos += 2;
                    } else {
                        // The quoted stretch ends but the cell goes on: text up to the next
                        // separator is added to it, so "a"b gives ab.
                        in_quotes = false;
                        quoted_once = true;
                        ++pos;
                    }
                    run = pos;
                    continue;
                }
            } else {
                if (const std::string* matched = match(line.substr(pos))) {
                    // The last stretch has to be handed on before `end`, which closes the cell and
                    // starts an empty one.
                    flush();
                    end(std::string_view(*matched));
                    pos += matched->size();
                    run = pos;
                    cell_start = pos;
                    quoted_once = false;
                    continue;
                }
                // Before any quoted stretch the cell is the line's own text since its start;
                // the blanks ahead of an opening quote are dropped.
                if (quoting && c == '"' && !quoted_once &&
                    core::trim(line.substr(cell_start, pos - cell_start)).empty()) {
                    // Setting `run` past the quote is what drops both the quote and the blanks
                    // ahead of it.
                    in_quotes = true;
                    ++pos;
                    run = pos;
                    continue;
                }
            }
            // A special first byte that opened nothing here is plain text, like the single "-" in
            // "a-b" when the separator is "----". `run` stays put, so the stretch goes on
            // unbroken.
            pos += std::min(utf8_length(static_cast<unsigned char>(c)), line.size() - pos);
        }
        // With a quote still open, the rest of the line has become one cell, separators included.
        // The last `end` also gives a line that ends in a separator its empty final cell.
        flush();
        end(std::string_view());
    }
};

// Returns 0 for an empty list, a value callers have to handle. For 3, 2, 3, 2 it returns 3.
std::size_t most_common_count(const std::vector<std::size_t>& counts) {
    std::map<std::size_t, std::size_t> seen;
    for (const std::size_t count : counts) ++seen[count];
    std::size_t best = 0;
    std::size_t best_times = 0;
    for (const auto& [count, times] : seen) {
        if (times >= best_times) {  // ascending order: a tie goes to the larger count
            best = count;
            best_times = times;
        }
    }
    return best;
}

// Scores each candidate by how many sampled lines share its most common cell count. Falls back to
// ":" when no candidate splits the lines, which includes an empty input.
std::vector<std::string> detect_separators(const std::vector<ContentLine>& lines) {
    const std::size_t sampled = std::min(lines.size(), separator_sample);
    struct Score {
        bool consistent = false;
        std::size_t columns = 0;
        std::size_t share = 0;
    };
    std::optional<std::size_t> best;
    Score best_score;
    const auto& candidates = separator_candidates();
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const Splitter splitter(candidates[index]);
        std::vector<std::size_t> counts;
        counts.reserve(sampled);
        for (std::size_t i = 0; i < sampled; ++i) {
            counts.push_back(splitter.count(lines[i].text));
        }
        const std::size_t columns = most_common_count(counts);
        // Also skips the result 0 of an empty sample, so the division by `sampled` below is not
        // reached with 0.
        if (columns <= 1) continue;
        const auto matching =
            static_cast<std::size_t>(std::count(counts.begin(), counts.end(), columns));
        Score score;
        score.columns = columns;
        // In per mille and rounded down: 9 of 10 lines give 900, which is consistent; 7 of 10 give
        // 700, which is not.
        score.share = matching * 1000 / sampled;
        score.consistent = score.share >= consistent_share;
        // Consistency counts first, then the number of columns, then the share, so a steady 2
        // columns beats an erratic 5. The comparison is strict, which leaves a tie with the
        // earlier candidate.
        const bool better =
            !best || std::tie(score.consistent, score.columns, score.share) >
                         std::tie(best_score.consistent, best_score.columns, best_score.share);
        if (better) {
            best = index;
            best_score = score;
        }
    }
    if (!best) return {":"};
    return candidates[*best];
}

// Reduces a header cell to lower-case letters and digits, so that spelling variants meet in one
// key: "E-mail" gives "email" and "Steam ID" gives "steamid".
std::string header_name_key(std::string_view cell) {
    const std::string folded = autopilot::replace_yo_with_e(core::to_lower(cell));
    std::string out;
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t start = pos;
        // next_scalar moves `pos` past the character, so the bytes from `start` to `pos` are that
        // character in UTF-8.
        const char32_t c = core::next_scalar(folded, pos);
        if (core::is_alphanumeric(c)) out.append(folded, start, pos - start);
    }
    return out;
}

std::optional<ColumnRole> header_role(std::string_view cell) {
    // The names must be written as header_name_key gives them, lower-case and without blanks or
    // punctuation; any other spelling would not match. The whole key has to be equal, so "mylogin"
    // has no role.
    static const std::vector<std::pair<ColumnRole, std::vector<std::string_view>>> synonyms{
        {ColumnRole::Login,
         {"login", "логин", "username", "user", "account", "аккаунт", "accountname", "steamlogin",
          "логинsteam", "логинстим"}},
        {ColumnRole::Password,
         {"password", "pass", "pwd", "пароль", "steampassword", "парольsteam", "парольстим"}},
        {ColumnRole::Email,
         {"email", "mail", "почта", "емейл", "имейл", "емайл", "электроннаяпочта"}},
        {ColumnRole::EmailPassword,
         {"emailpassword", "emailpass", "mailpassword", "mailpass", "парольпочты", "парольотпочты",
          "парольemail", "парольmail"}},
        {ColumnRole::SteamId, {"steamid", "steamid64", "steam64", "id64"}},
    };
    const std::string key = header_name_key(cell);
    for (const auto& [role, names] : synonyms) {
        if (std::find(names.begin(), names.end(), key) != names.end()) return role;
    }
    return std::nullopt;
}

bool is_email_like(std::string_view value) {
    const std::size_t at = value.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    if (value.find('.', at + 1) == std::string_view::npos) return false;
    return value.find(' ') == std::string_view::npos;
}

// True for empty text as well; cell_passes relies on this to accept an empty SteamID cell, and
// is_steam_id64 checks the length itself.
bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first column, left to right, whose non-empty sampled values pass `test` at 60 % or
// more; only columns `open` allows are looked at.
template <class Test, class Open>
std::optional<std::size_t> first_column_where(const std::vector<const SplitLine*>& sample,
                                              std::size_t columns, Test test, Open open) {
    for (std::size_t column = 0; column < columns; ++column) {
        if (!open(column)) continue;
        std::size_t values = 0;
        std::size_t passing = 0;
        for (const SplitLine* row : sample) {
            // Not bounds-checked: each sampled row must have at least `columns` cells, which
            // guess_roles ensures by its choice of rows.
            const std::string_view value = (*row)[column].text;
            if (value.empty()) continue;
            ++values;
            if (test(value)) ++passing;
        }
        // Whole-number form of the 60 % test: 3 of 5 gives 30 >= 30 and passes, 2 of 5 gives 20
        // and fails. Without the `values > 0` part a column of empty cells would pass as 0 >= 0.
        if (values > 0 && passing * 10 >= values * 6) return column;
    }
    return std::nullopt;
}

// Finds the columns that can be told by their content first, then gives login and password to the
// first two left over. For login, password, e-mail and one more column, the e-mail is found at 2,
// columns 0 and 1 become login and password, and 3 becomes the e-mail's password.
std::vector<ColumnRole> guess_roles(const std::vector<SplitLine>& rows, std::size_t columns) {
    std::vector<const SplitLine*> sample;
    for (const auto& row : rows) {
        if (sample.size() == role_sample) break;
        if (row.size() == columns) sample.push_back(&row);
    }
    // Extra doubles as "not yet claimed" in the steps below, so their order decides which role a
    // column gets.
    std::vector<ColumnRole> roles(columns, ColumnRole::Extra);
    const auto still_extra = [&](std::size_t column) { return roles[column] == ColumnRole::Extra; };
    const auto email = first_column_where(sample, columns, is_email_like, still_extra);
    if (email) roles[*email] = ColumnRole::Email;
    if (const auto steam = first_column_where(sample, columns, is_steam_id64, still_extra)) {
        roles[*steam] = ColumnRole::SteamId;
    }
    int given = 0;
    for (std::size_t column = 0; column < columns && given < 2; ++column) {
        if (roles[column] != ColumnRole::Extra) continue;
        roles[column] = given == 0 ? ColumnRole::Login : ColumnRole::Password;
        ++given;
    }
    // Comes last, so the column after the e-mail gets this role only if it was not already taken
    // as SteamID, login or password.
    if (email && *email + 1 < columns && roles[*email + 1] == ColumnRole::Extra) {
        roles[*email + 1] = ColumnRole::EmailPassword;
    }
    return roles;
}

// The fixed key of a role, whatever the header called the column. Extra and Skip get an empty one.
// The same five names stand in is_reserved_key; the two lists must be changed together.
std::string_view reserved_key(ColumnRole role) {
    switch (role) {
        case ColumnRole::Login:
            return "логин";
        case ColumnRole::Password:
            return "пароль";
        case ColumnRole::Email:
            return "почта";
        case ColumnRole::EmailPassword:
            return "пароль_почты";
        case ColumnRole::SteamId:
            return "steamid";
        default:
            return {};
    }
}

bool is_reserved_key(std::string_view key) {
    return key == "логин" || key == "пароль" || key == "почта" || key == "пароль_почты" ||
           key == "steamid";
}

// Joins the cells from `position` to `position + surplus` and puts back the separators that cut
// them. Needs at least `columns` cells and a `position` below `columns`. With 3 columns and
// position 1, the cells joe, p, w, x cut at ":" become joe, p:w, x.
std::vector<std::string> merge_surplus_cells(const SplitLine& cells, std::size_t columns,
                                             std::size_t position) {
    const std::size_t surplus = cells.size() - columns;
    std::vector<std::string> out;
    out.reserve(columns);
    for (std::size_t i = 0; i < position; ++i) out.emplace_back(cells[i].text);
    std::string& joined = out.emplace_back();
    for (std::size_t i = position; i <= position + surplus; ++i) {
        joined += cells[i].text;
        if (i < position + surplus) joined += cells[i].separator;
    }
    for (std::size_t i = position + surplus + 1; i < cells.size(); ++i) {
        out.emplace_back(cells[i].text);
    }
    return out;
}

// Goes from right to left, so the rightmost column of a role is tried first. Decrementing inside
// the condition lets the unsigned index reach 0 without wrapping.
std::vector<std::size_t> positions_of(const std::vector<TableColumn>& columns, ColumnRole role) {
    std::vector<std::size_t> out;
    for (std::size_t i = columns.size(); i-- > 0;) {
        if (columns[i].role == role) out.push_back(i);
    }
    return out;
}

std::optional<std::size_t> first_of(const std::vector<TableColumn>& columns, ColumnRole role) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].role == role) return i;
    }
    return std::nullopt;
}

// Where a row's surplus cells may go: the positions tried in order and the columns checked.
struct SurplusRule {
    std::vector<std::size_t> tried;
    std::vector<std::size_t> checked;  // SteamID and e-mail columns, left to right

    // Password columns are tried first, then e-mail passwords, then extra ones; login, e-mail,
    // SteamID and skipped columns do not take surplus cells. It depends on the columns alone, so
    // one rule serves all rows. Login, password, e-mail and e-mail password give `tried` 1, 3 and
    // `checked` 2.
    explicit SurplusRule(const std::vector<TableColumn>& columns) {
        tried = positions_of(columns, ColumnRole::Password);
        for (const ColumnRole role : {ColumnRole::EmailPassword, ColumnRole::Extra}) {
            const auto more = positions_of(columns, role);
            tried.insert(tried.end(), more.begin(), more.end());
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].role == ColumnRole::SteamId || columns[i].role == ColumnRole::Email) {
                checked.push_back(i);
            }
        }
    }
};

// A SteamID column's cell is digits only; an e-mail column's is empty or holds "@".
bool cell_passes(ColumnRole role, std::string_view text) {
    if (role == ColumnRole::SteamId) return all_ascii_digits(text);
    return text.empty() || text.find('@') != std::string_view::npos;
}

// The cells of a row, exactly one per column; a problem when surplus cells fit nowhere.
std::vector<std::string> fit_cells(const SplitLine& cells, const std::vector<TableColumn>& columns,
                                   const SurplusRule& rule, std::optional<std::string>& problem) {
    const std::size_t count = columns.size();
    if (cells.size() <= count) {
        std::vector<std::string> out;
        out.reserve(count);
        for (const auto& cell : cells) out.emplace_back(cell.text);
        // A short row is filled up with empty cells, so a missing login or password shows up later
        // as an empty one.
        out.resize(count);
        return out;
    }
    // Merged at a position, the checked columns left of it keep their own cells and those
    // right of it take the cells `surplus` further on (a checked column is never a merge
    // position). So a position fits when it lies before the first checked column failing in
    // place and after the last one failing shifted: each cell is looked at once per row,
    // not once per position tried.
    const std::size_t surplus = cells.size() - count;
    std::size_t first_unfit = count;  // none
    for (const std::size_t i : rule.checked) {
        if (!cell_passes(columns[i].role, cells[i].text)) {
            first_unfit = i;
            break;
        }
    }
    // Searched from the right, as the last failing column is the one that limits. `*i + surplus`
    // stays in range because `*i` is below `count`.
    std::optional<std::size_t> last_unfit_shifted;
    for (auto i = rule.checked.rbegin(); i != rule.checked.rend(); ++i) {
        if (!cell_passes(columns[*i].role, cells[*i + surplus].text)) {
            last_unfit_shifted = *i;
            break;
        }
    }
    for (const std::size_t position : rule.tried) {
        if (position < first_unfit && (!last_unfit_shifted || *last_unfit_shifted < position)) {
            return merge_surplus_cells(cells, count, position);
        }
    }
    // The row still gets its full number of cells, with the surplus joined into the last one, so
    // later code can index by column. `count` is at least 1 here, since both ways of finding the
    // columns give at least one.
    problem = "Лишний разделитель: не понятно, где кончается пароль";
    return merge_surplus_cells(cells, count, count - 1);
}

}  // namespace

bool is_steam_id64(std::string_view text) {
    return text.size() == 17 && text.starts_with("7656119") && all_ascii_digits(text);
}

ParsedTable parse_account_table(std::string_view text, const TableFormat& format) {
    // Removed before the lines are cut: a mark left in front would hide a leading "#" or become
    // part of the first cell. The loop also takes repeated marks.
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.starts_with(bom)) text.remove_prefix(bom.size());
    const std::vector<ContentLine> lines = content_lines(text);

    ParsedTable table;
    // A list holding nothing but empty strings counts as no choice at all and leads to detection.
    const bool usable_separators =
        format.separators && std::any_of(format.separators->begin(), format.separators->end(),
                                         [](const std::string& s) { return !s.empty(); });
    table.separators = usable_separators ? *format.separators : detect_separators(lines);
    const Splitter splitter(table.separators);

    std::optional<SplitLine> header_cells;
    if (!lines.empty()) {
        SplitLine first = splitter.split(lines.front().text);
        bool taken = false;
        // An explicit choice by the caller wins in both directions; the guess is made only without
        // one.
        if (format.header) {
            taken = *format.header;
        } else {
            const bool has_at = std::any_of(first.begin(), first.end(), [](const SplitCell& c) {
                return c.text.find('@') != std::string_view::npos;
            });
            const auto named = std::count_if(first.begin(), first.end(), [](const SplitCell& c) {
                return header_role(c.text).has_value();
            });
            // One known name is not enough, because a login may itself be "user" or "account".
            // "login:password" is taken as a header, "login:qwerty" as data, and a cell with "@"
            // marks the line as data.
            taken = !has_at && named >= 2;
        }
        // Moving keeps the cells valid, as they view the input text or list nodes that move along.
        if (taken) header_cells = std::move(first);
    }
    table.header = header_cells.has_value();

    const std::size_t first_data = table.header ? 1 : 0;
    // Cannot wrap below 0: a header is set only when there is at least one line.
    const std::size_t data_count = lines.size() - first_data;
    table.truncated = data_count > max_table_rows;
    const std::size_t row_count = std::min(data_count, max_table_rows);

    std::vector<ColumnRole> roles;
    if (header_cells) {
        // A repeated password heading is read as the e-mail's password: login, password, password
        // gives Login, Password, EmailPassword.
        bool had_password = false;
        for (const auto& cell : *header_cells) {
            ColumnRole role = header_role(cell.text).value_or(ColumnRole::Extra);
            if (role == ColumnRole::Password) {
                if (had_password) role = ColumnRole::EmailPassword;
                had_password = true;
            }
            roles.push_back(role);
        }
    } else {
        // Rows are split once more below, one at a time: holding every split row at once
        // cost far more memory than the table itself.
        std::vector<std::size_t> counts;
        counts.reserve(row_count);
        for (std::size_t i = 0; i < row_count; ++i) {
            counts.push_back(splitter.count(lines[first_data + i].text));
        }
        // At least one column even without any rows, because the code below counts on a non-empty
        // column list.
        const std::size_t columns = std::max<std::size_t>(most_common_count(counts), 1);
        std::vector<SplitLine> sample;
        for (std::size_t i = 0; i < row_count && sample.size() < role_sample; ++i) {
            // Rows of another width are passed over, not counted towards the sample, so odd lines
            // at the top do not use it up.
            if (counts[i] == columns) sample.push_back(splitter.split(lines[first_data + i].text));
        }
        roles = guess_roles(sample, columns);
    }
    // Applied by position before the keys are made, so each key fits the final role. Roles beyond
    // the last column are ignored, and columns beyond the given list keep the role found above.
    if (format.roles) {
        for (std::size_t i = 0; i < roles.size() && i < format.roles->size(); ++i) {
            roles[i] = (*format.roles)[i];
        }
    }

    // Keys already handed out, from left to right; the first column to claim a key keeps it.
    std::vector<std::string> given;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        TableColumn column;
        column.role = roles[i];
        const std::string numbered = "колонка" + std::to_string(i + 1);
        const bool held_name = header_cells && i < header_cells->size();
        const auto held = [&](std::string_view key) {
            return std::find(given.begin(), given.end(), key) != given.end();
        };
        if (roles[i] == ColumnRole::Skip) {
            column.key.clear();
        } else if (roles[i] == ColumnRole::Extra) {
            std::string key = autopilot::normalize_key(
                held_name ? std::string_view((*header_cells)[i].text) : "");
            // A heading that normalises to nothing, to a reserved key or to one already held falls
            // back to the numbered name, so an extra column cannot pass for the login column.
            column.key = key.empty() || is_reserved_key(key) || held(key) ? numbered : key;
        } else {
            const std::string_view reserved = reserved_key(roles[i]);
            // A second column of the same role keeps its role but gets a numbered key.
            column.key = held(reserved) ? numbered : std::string(reserved);
        }
        if (!column.key.empty()) given.push_back(column.key);
        column.title =
            held_name ? std::string((*header_cells)[i].text) : "Колонка " + std::to_string(i + 1);
        table.columns.push_back(std::move(column));
    }

    // Only the first column of each role is checked in the rows below.
    const auto login = first_of(table.columns, ColumnRole::Login);
    const auto password = first_of(table.columns, ColumnRole::Password);
    const auto email = first_of(table.columns, ColumnRole::Email);
    const auto steam = first_of(table.columns, ColumnRole::SteamId);
    const SurplusRule surplus_rule(table.columns);
    // Lower-cased login to the line where it was first accepted.
    std::unordered_map<std::string, std::uint64_t> logins;
    table.rows.reserve(row_count);
    SplitLine split;
    for (std::size_t i = 0; i < row_count; ++i) {
        TableRow row;
        row.line = lines[first_data + i].line;
        // Overwrites the previous row's cells; fit_cells has copied them into strings by then.
        splitter.split_into(lines[first_data + i].text, split);
        row.cells = fit_cells(split, table.columns, surplus_rule, row.problem);
        // The checks form one chain, so a row carries at most one problem, the first that applies.
        // Empty e-mail and SteamID cells are allowed, unlike an empty login or password.
        if (!row.problem) {
            if (login && row.cells[*login].empty()) {
                row.problem = "Нет логина";
            } else if (password && row.cells[*password].empty()) {
                row.problem = "Нет пароля";
            } else if (email && !row.cells[*email].empty() &&
                       row.cells[*email].find('@') == std::string::npos) {
                row.problem = "В колонке почты нет @";
            } else if (steam && !row.cells[*steam].empty() && !is_steam_id64(row.cells[*steam])) {
                row.problem = "SteamID должен быть из 17 цифр и начинаться с 7656119";
            } else if (login) {
                const auto [earlier, added] =
                    logins.try_emplace(core::to_lower(row.cells[*login]), row.line);
                if (!added) {
                    row.problem =
                        "Повтор: этот логин уже есть в строке " + std::to_string(earlier->second);
                }
            }
        }
        // Rows with a problem are kept too, so the table holds one row per data line up to the
        // limit.
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace zl::accounts

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"

// A pasted list of accounts read into a table: separators, header row and column roles are
// guessed unless the seller's format fixes them; a faulty row carries its problem.
namespace zl::accounts {

enum class ColumnRole { Login, Password, Email, EmailPassword, SteamId, Extra, Skip };

// Every field absent leaves that decision to the parser.
struct TableFormat {
    std::optional<std::vector<std::string>> separators;
    std::optional<bool> header;
    std::optional<std::vector<ColumnRole>> roles;
};

struct TableColumn {
    ColumnRole role = ColumnRole::Extra;
    std::string key;  // the placeholder name templates reach the cells by; empty when skipped
    std::string title;

    bool operator==(const TableColumn&) const = default;
};

struct TableRow {
    std::uint64_t line = 0;  // 1-based, blank and comment lines counted
    std::vector<std::string> cells;
    std::optional<std::string> problem;

    bool operator==(const TableRow&) const = default;
};

struct ParsedTable {
    std::vector<std::string> separators;
    bool header = false;
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    bool truncated = false;
};

inline constexpr std::size_t max_table_rows = 5000;

ParsedTable parse_account_table(std::string_view text, const TableFormat& format);

// 17 ASCII digits beginning with "7656119".
bool is_steam_id64(std::string_view text);

}  // namespace zl::accounts

template <>
struct zl::core::JsonEnum<zl::accounts::ColumnRole> {
    static constexpr std::array<std::string_view, 7> names{
        "login", "password", "email", "emailPassword", "steamId", "extra", "skip"};
};

template <>
struct zl::core::JsonRecord<zl::accounts::TableFormat> {
    using R = zl::accounts::TableFormat;
    static constexpr std::string_view expecting = "struct TableFormat";
    static constexpr auto fields = std::tuple{
        field("separators", &R::separators),
        field("header", &R::header),
        field("roles", &R::roles),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::TableColumn> {
    using R = zl::accounts::TableColumn;
    static constexpr std::string_view expecting = "struct TableColumn";
    static constexpr auto fields = std::tuple{
        field("role", &R::role),
        field("key", &R::key),
        field("title", &R::title),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::TableRow> {
    using R = zl::accounts::TableRow;
    static constexpr std::string_view expecting = "struct TableRow";
    static constexpr auto fields = std::tuple{
        field("line", &R::line),
        field("cells", &R::cells),
        field("problem", &R::problem),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::ParsedTable> {
    using R = zl::accounts::ParsedTable;
    static constexpr std::string_view expecting = "struct ParsedTable";
    static constexpr auto fields = std::tuple{
        field("separators", &R::separators), field("header", &R::header),
        field("columns", &R::columns),       field("rows", &R::rows),
        field("truncated", &R::truncated),
    };
    static R defaults() { return {}; }
};

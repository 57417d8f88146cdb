#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "desktop/context/events_sink.hpp"
#include "desktop/journal/journal.hpp"

namespace zl::app {

class AppContext;
class CommandTable;

enum class NoticeKind {
    Order,
    Purchase,
    Find,
    Problem,
    Review,
    Withdraw,
    Update,
    Message,
    Confirmed,
    Delivered,
    Refund,
    Call,
    Stage,
};
inline constexpr int notice_kind_count = 13;

std::optional<NoticeKind> notice_kind_from_name(std::string_view name);

// One entry of the notice feed; `at` is the local time of adding, Unix seconds.
struct Notice {
    std::uint64_t id = 0;
    std::int64_t at = 0;
    NoticeKind kind = NoticeKind::Problem;
    std::string title;
    std::string body;
    std::optional<std::string> link;  // a path on the marketplace site
    bool read = false;

    bool operator==(const Notice&) const = default;
};

// One stored notice: every member but "link" required with its type; others ignored.
std::optional<Notice> read_notice(const nlohmann::ordered_json& value);

inline constexpr std::size_t notice_capacity = 100;
inline constexpr std::string_view notices_file_name = "notices.json";

// The text of "notices.json": a JSON array, newest first. An error when it is not an array
// of notices (one bad element is enough). "message" notices are dropped; no cap.
core::Result<std::vector<Notice>> parse_notices(std::string_view text);
std::string serialize_notices(const std::deque<Notice>& notices);

// What was found in "notices.json". A file that exists but cannot be used has been moved
// aside; `bad_file` then holds the text for the seller.
struct NoticesFile {
    std::vector<Notice> notices;
    std::optional<std::string> bad_file;
};
NoticesFile load_notices_file(const std::filesystem::path& path);
// Replaces the file whole through its temporary twin; failures are dropped (the feed in
// memory stays authoritative and the next save writes it all again).
void save_notices_file(const std::filesystem::path& path, const std::deque<Notice>& notices);

// Managed state of the feed: the file's path and the notices, newest first, behind one
// lock that also covers the file write, so concurrent pushes get distinct ids and the
// file always holds a complete feed.
class NoticeState {
  public:
    static constexpr std::string_view state_name = "NoticeState";

    NoticeState(std::filesystem::path path, std::vector<Notice> notices);

    // Adds a notice (id = highest + 1, unread), trims to 100 and rewrites the file.
    Notice push(NoticeKind kind, std::string title, std::string body,
                std::optional<std::string> link, std::int64_t at);
    std::vector<Notice> list() const;
    void mark_all_read();
    void clear();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::deque<Notice> notices_;
};

void emit_notice_added(EventSink& events, const Notice& notice);

// The one way to add a notice: stores it, rewrites the file, emits "notice-added".
// Dropped while the feed does not exist yet.
// A body {"kind","title","body","link"} pushed as a notice of the feed (browser mode's test
// route); false when it names no kind of notice.
bool push_notice_text(AppContext& app, std::string_view text);

void push_notice(AppContext& app, NoticeKind kind, std::string title, std::string body,
                 std::optional<std::string> link = std::nullopt);
// A report of an automation area: "withdraw" adds a notice; "withdraw", "raise", "dump"
// and "orders" show a desktop notification when the seller's general setting allows.
void add_notice(AppContext& app, JournalArea topic, std::string_view title, std::string_view body);
// Tells the seller that a stored file could not be used and was set aside. Held until the
// feed exists when that is not yet the case (files read earlier at start-up).
void report_bad_file(AppContext& app, std::string text);

inline constexpr std::string_view bad_file_notice_title = "Файл данных не прочитан";
// The desktop notification of a price the undercutting changed.
inline constexpr std::string_view price_changed_title = "Цена изменена";

std::vector<Notice> notices_list(const NoticeState& state);
void notices_read(NoticeState& state);
void notices_clear(NoticeState& state);

// `notices_list`, `notices_read` and `notices_clear`.
void register_notices_commands(CommandTable& table);

}  // namespace zl::app

template <>
struct zl::core::JsonEnum<zl::app::NoticeKind> {
    static constexpr std::array<std::string_view, zl::app::notice_kind_count> names{
        "order",   "purchase",  "find",      "problem", "review", "withdraw", "update",
        "message", "confirmed", "delivered", "refund",  "call",   "stage",
    };
};

// {"id","at","kind","title","body","link","read"}; "link" null when absent.
template <>
struct zl::core::JsonRecord<zl::app::Notice> {
    using C = zl::app::Notice;
    static constexpr std::string_view expecting = "struct Notice";
    static constexpr auto fields = std::tuple{
        field("id", &C::id),       field("at", &C::at),     field("kind", &C::kind),
        field("title", &C::title), field("body", &C::body), field("link", &C::link),
        field("read", &C::read),
    };
    static C defaults() { return {}; }
};

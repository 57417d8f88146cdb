/*
 * Keeps a capped feed of notices in memory and mirrors it to a JSON file after each change. Stored
 * text passes through parse_notices and read_notice into a vector that seeds NoticeState; after
 * that push, mark_all_read and clear each change the deque and rewrite the file under the same
 * mutex. push_notice adds to the feed and then announces the entry, and add_notice,
 * report_bad_file and push_notice_text all go through it. The feed has to be registered in the
 * application states first: until then push_notice drops its notice, while report_bad_file has its
 * text held.
 */
#include "desktop/journal/notices.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/commands.hpp"

namespace zl::app {

namespace {

using Json = nlohmann::ordered_json;

std::optional<NoticeKind> read_kind(const Json& value) {
    // A name, or an object with the name as its only key.
    if (value.is_string()) return notice_kind_from_name(value.get_ref<const std::string&>());
    // The single key must hold null: {"order":null} reads the same as "order", while {"order":1}
    // or a second key is refused.
    if (value.is_object() && value.size() == 1 && value.begin()->is_null()) {
        return notice_kind_from_name(value.begin().key());
    }
    return std::nullopt;
}

// The pointer refers into `object`, so it is valid only while that value lives unchanged. A key
// that holds null still gives a non-null pointer, which is why read_notice tests the link for
// both.
const Json* member(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<NoticeKind> notice_kind_from_name(std::string_view name) {
    return core::json_enum_from_name<NoticeKind>(name);
}

std::optional<Notice> read_notice(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* id = member(value, "id");
    const Json* at = member(value, "at");
    const Json* kind = member(value, "kind");
    const Json* title = member(value, "title");
    const Json* body = member(value, "body");
    const Json* read = member(value, "read");
    if (!id || !at || !kind || !title || !body || !read) return std::nullopt;
    Notice notice;
    // The parser keeps a non-negative integer as unsigned, so this refuses -1 and also 1.0, which
    // is a floating-point number.
    if (!id->is_number_unsigned()) return std::nullopt;
    notice.id = id->get<std::uint64_t>();
    // Times at or after 1970 arrive as unsigned and earlier ones as signed, so both forms need a
    // branch. The limit refuses 9223372036854775808, one above the largest signed value, which
    // would otherwise turn negative in the cast.
    if (at->is_number_unsigned()) {
        const auto u = at->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        notice.at = static_cast<std::int64_t>(u);
    } else if (at->is_number_integer()) {
        notice.at = at->get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    const auto parsed_kind = read_kind(*kind);
    if (!parsed_kind) return std::nullopt;
    notice.kind = *parsed_kind;
    if (!title->is_string() || !body->is_string() || !read->is_boolean()) return std::nullopt;
    notice.title = title->get<std::string>();
    notice.body = body->get<std::string>();
    notice.read = read->get<bool>();
    // A missing link and a null link both leave the field empty; any other non-string value
    // refuses the whole notice.
    if (const Json* link = member(value, "link"); link && !link->is_null()) {
        if (!link->is_string()) return std::nullopt;
        notice.link = link->get<std::string>();
    }
    return notice;
}

core::Result<std::vector<Notice>> parse_notices(std::string_view text) {
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value instead.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, "not valid JSON");
    }
    if (!value.is_array()) {
        return core::make_app_error_kept(core::ErrorKind::Parse, "not a list of notices");
    }
    std::vector<Notice> notices;
    notices.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto notice = read_notice(value[i]);
        if (!notice) {
            // Positions count from 1 in the message: a bad element at index 0 is reported as
            // "notice 1".
            return core::make_app_error_kept(core::ErrorKind::Parse,
                                             "notice " + std::to_string(i + 1) + " is not valid");
        }
        // The kind is checked only after the element has been read, so a malformed "message" still
        // fails the whole list. A dropped one disappears from the file at the next save.
        if (notice->kind != NoticeKind::Message) notices.push_back(std::move(*notice));
    }
    return notices;
}

std::string serialize_notices(const std::deque<Notice>& notices) {
    Json out = Json::array();
    for (const Notice& notice : notices) out.push_back(core::record_to_ordered(notice));
    // -1 writes everything on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
    // where the default handler would throw and the save would be lost.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// When the loader returns neither a value nor a bad file, the result is an empty feed with nothing
// to report.
NoticesFile load_notices_file(const std::filesystem::path& path) {
    NoticesFile file;
    auto loaded = core::load_stored_file<std::vector<Notice>>(path, parse_notices);
    if (loaded.value) file.notices = std::move(*loaded.value);
    if (loaded.bad) file.bad_file = core::bad_file_notice(*loaded.bad);
    return file;
}

void save_notices_file(const std::filesystem::path& path, const std::deque<Notice>& notices) {
    // A failed write keeps the feed in memory; the next change writes it all again.
    (void)core::replace_file_atomically(path, serialize_notices(notices));
}

// Takes the loaded list as it is, without trimming or saving. It must be newest first, because
// push adds at the front and trims from the back.
NoticeState::NoticeState(std::filesystem::path path, std::vector<Notice> notices)
    : path_(std::move(path)), notices_(notices.begin(), notices.end()) {}

Notice NoticeState::push(NoticeKind kind, std::string title, std::string body,
                         std::optional<std::string> link, std::int64_t at) {
    std::lock_guard lock(mutex_);
    std::uint64_t highest = 0;
    // Looks at every id instead of trusting the front one, so a file in an unusual order still
    // gives a fresh id: 3 and 7 lead to 8. An empty feed leads to 1, so numbering restarts after
    // clear.
    for (const Notice& n : notices_) highest = std::max(highest, n.id);
    Notice notice{highest + 1, at, kind, std::move(title), std::move(body), std::move(link), false};
    // Stores a copy, since the notice is also returned to the caller. Trimming is a loop because a
    // loaded feed may be far over the limit: 120 entries become 121 here and the 21 oldest go.
    notices_.push_front(notice);
    while (notices_.size() > notice_capacity) notices_.pop_back();
    save_notices_file(path_, notices_);
    return notice;
}

// Returns a copy made under the lock, so the caller can walk it while other threads push.
std::vector<Notice> NoticeState::list() const {
    std::lock_guard lock(mutex_);
    return {notices_.begin(), notices_.end()};
}

// Writes even when everything was read already, which also restores a file that has been removed.
void NoticeState::mark_all_read() {
    std::lock_guard lock(mutex_);
    for (Notice& n : notices_) n.read = true;
    save_notices_file(path_, notices_);
}

void NoticeState::clear() {
    std::lock_guard lock(mutex_);
    notices_.clear();
    save_notices_file(path_, notices_);
}

// Uses the same record form as the stored file, so a listener gets exactly the fields that were
// saved.
void emit_notice_added(EventSink& events, const Notice& notice) {
    events.emit("notice-added", core::record_to_ordered(notice));
}

void push_notice(AppContext& app, NoticeKind kind, std::string title, std::string body,
                 std::optional<std::string> link) {
    auto state = app.states().get<NoticeState>();
    if (!state) return;
    // push has released its lock by the time it returns, so a listener that asks for the list
    // while handling the event does not wait on this thread.
    const Notice notice = state->push(kind, std::move(title), std::move(body), std::move(link),
                                      journal_now(app.clock()));
    emit_notice_added(app.events(), notice);
}

void add_notice(AppContext& app, JournalArea topic, std::string_view title, std::string_view body) {
    // The feed entry does not depend on the seller's setting; only the desktop notification below
    // does.
    if (topic == JournalArea::Withdraw) {
        push_notice(app, NoticeKind::Withdraw, std::string(title), std::string(body),
                    std::string("account/balance"));
    }
    std::string_view setting;
    switch (topic) {
        case JournalArea::Withdraw:
            setting = "notifyWithdraw";
            break;
        case JournalArea::Raise:
            setting = "notifyRaise";
            break;
        case JournalArea::Dump:
            setting = "notifyDump";
            break;
        case JournalArea::Orders:
            setting = "notifyOrders";
            break;
        default:
            return;
    }
    const ShellSeams& seams = app.seams();
    // A missing general_flag counts as the setting being off. With both seams set, a Dump report
    // asks for "notifyDump" and shows a notification only if that is true.
    if (!seams.general_flag || !seams.general_flag(setting)) return;
    if (seams.show_notification) {
        try {
            seams.show_notification(title, body);
        } catch (...) {
            // The platform may refuse notifications; the report is not worth failing for.
        }
    }
}

void report_bad_file(AppContext& app, std::string text) {
    // Checked here because push_notice would drop the text without a trace when there is no feed.
    if (!app.states().get<NoticeState>()) {
        app.hold_bad_file_report(std::move(text));
        return;
    }
    push_notice(app, NoticeKind::Problem, std::string(bad_file_notice_title), std::move(text));
}

std::vector<Notice> notices_list(const NoticeState& state) {
    return state.list();
}

void notices_read(NoticeState& state) {
    state.mark_all_read();
}

void notices_clear(NoticeState& state) {
    state.clear();
}

// The handlers take the feed from the command's context and rely on its own lock. Marking read and
// clearing emit no event.
void register_notices_commands(CommandTable& table) {
    table.add(decl::notices_list, [](CommandContext& context) -> core::Result<std::vector<Notice>> {
        return notices_list(context.state<NoticeState>());
    });
    table.add(decl::notices_read, [](CommandContext& context) -> core::Result<void> {
        notices_read(context.state<NoticeState>());
        return {};
    });
    table.add(decl::notices_clear, [](CommandContext& context) -> core::Result<void> {
        notices_clear(context.state<NoticeState>());
        return {};
    });
}

bool push_notice_text(AppContext& app, std::string_view text) {
    // Malformed text gives a discarded value, which is not an object, so it ends in the same false
    // as an unknown kind.
    const auto body = nlohmann::json::parse(text, nullptr, false);
    auto field = [&body](const char* key) -> std::optional<std::string> {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto kind_name = body.is_object() ? field("kind") : std::nullopt;
    const auto kind = kind_name ? notice_kind_from_name(*kind_name) : std::nullopt;
    if (!kind) return false;
    // A title or body that is missing or not a string becomes empty, so {"kind":"order"} alone is
    // enough. The true that follows means the kind was recognised, even if push_notice found no
    // feed.
    push_notice(app, *kind, field("title").value_or(""), field("body").value_or(""), field("link"));
    return true;
}

}  // namespace zl::app

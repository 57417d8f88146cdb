#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "desktop/context/events_sink.hpp"

namespace zl::market {
class RequestPacer;
}

namespace zl::app {

class AppContext;
class CommandTable;

// Which feature a journal line (or a notice's topic) concerns.
enum class JournalArea {
    Withdraw,
    Raise,
    Dump,
    Lots,
    Online,
    Orders,
    Reviews,
    Checker,
    Replies,
    Telegram,
    Promo,
    Rent,
    Trade,
    Smm,
    Topup,
    Fox,
};
inline constexpr int journal_area_count = 16;

enum class JournalLevel { Info, Success, Warn, Error };
inline constexpr int journal_level_count = 4;

std::optional<JournalArea> journal_area_from_name(std::string_view name);
std::optional<JournalLevel> journal_level_from_name(std::string_view name);

// One line of the automation journal; `at` in Unix seconds.
struct JournalEntry {
    std::uint64_t id = 0;
    std::int64_t at = 0;
    JournalArea area = JournalArea::Lots;
    JournalLevel level = JournalLevel::Info;
    std::string message;

    bool operator==(const JournalEntry&) const = default;
};

inline constexpr std::size_t journal_capacity = 300;

// Server entries get ids in [2^51, 2^52) so they never meet local ones and stay exact as
// doubles: FNV-1a 64 over `at` (8 bytes, little-endian) and the message, shifted right
// by 12, with bit 51 set.
std::uint64_t server_journal_id(std::int64_t at, std::string_view message);
// One element of the overview's "journal": none when it breaks a rule.
std::optional<JournalEntry> read_server_journal_entry(const nlohmann::ordered_json& element);

// The status panel shown while no server overview is known.
struct RaiseStatus {
    std::uint64_t game_id = 0;
    std::vector<std::string> nodes;
    std::optional<std::int64_t> next_at;
    std::optional<std::int64_t> last_raised_at;
    std::optional<std::string> note;
};

struct DumpStatus {
    std::uint64_t lot_id = 0;
    std::optional<std::int64_t> checked_at;
    std::optional<double> current;
    std::optional<double> target;
    std::optional<std::string> competitor;
    std::optional<double> competitor_price;
    std::uint64_t competitors = 0;
    std::optional<double> receive;
    std::optional<double> receive_min;
    std::optional<double> markup;
    bool changed = false;
    std::string note;
};

struct PromoStatus {
    std::uint64_t game_id = 0;
    std::optional<std::int64_t> last_at;
    std::optional<std::int64_t> next_at;
    std::uint32_t sent = 0;
    std::optional<std::string> note;
    bool problem = false;
};

struct AutomationStatus {
    struct Support {
        std::optional<std::int64_t> sent_at;
        std::uint32_t orders = 0;
        std::optional<std::string> note;
    } support;
    struct Withdraw {
        std::optional<std::int64_t> checked_at;
        std::optional<double> available;
        std::optional<double> total;
        std::optional<std::string> unit;
        std::optional<std::string> note;
    } withdraw;
    std::vector<RaiseStatus> raise;
    std::vector<DumpStatus> dump;
    struct Online {
        bool active = false;
        std::optional<std::int64_t> last_at;
        std::optional<std::string> note;
    } online;
    struct Reviews {
        std::optional<std::int64_t> checked_at;
        std::uint32_t replied = 0;
        std::optional<std::string> note;
    } reviews;
    struct Replies {
        bool active = false;
        std::uint32_t replied = 0;
        std::optional<std::int64_t> last_at;
        std::optional<std::string> note;
    } replies;
    std::vector<PromoStatus> promo;
};

// `automation_status`'s answer: the server's status as it came, else the local record.
struct AutomationStatusAnswer {
    std::optional<nlohmann::ordered_json> server;
    AutomationStatus local;
};

// Managed state: the local journal (memory only, newest first), the entry counter, the
// local status and the last failure text per topic (so a repeated failure is journalled
// once).
class Automation {
  public:
    static constexpr std::string_view state_name = "Automation";

    explicit Automation(core::Clock& clock);
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // The one pacer of all bulk marketplace work in the process.
    market::RequestPacer& pacer() { return *pacer_; }

    // Stores an entry with the next id and the given time; returns a copy.
    JournalEntry record(JournalArea area, JournalLevel level, std::string message, std::int64_t at);
    // Local entries, newest first.
    std::vector<JournalEntry> local_entries() const;
    AutomationStatus local_status() const;
    // Replaces the withdrawal part of the local status.
    void set_withdraw_status(AutomationStatus::Withdraw status);

    // True when `text` differs from the failure last noted for `topic` (then it is kept).
    bool note_failure(std::string_view topic, std::string_view text);
    // A success: the next failure of the topic is new again.
    void clear_failure(std::string_view topic);

  private:
    std::unique_ptr<market::RequestPacer> pacer_;
    std::atomic<std::uint64_t> counter_{0};
    mutable std::mutex journal_mutex_;
    std::deque<JournalEntry> journal_;
    mutable std::mutex status_mutex_;
    AutomationStatus status_;
    std::mutex failures_mutex_;
    std::map<std::string, std::string, std::less<>> failures_;
};

// Unix seconds of the clock; a clock set before 1970 reads 0.
std::int64_t journal_now(const core::Clock& clock);

// Adds a local entry and emits "automation-entry". Never fails; any thread.
void record_journal_entry(Automation& state, EventSink& events, const core::Clock& clock,
                          JournalArea area, JournalLevel level, std::string message);
void record_journal_entry(AppContext& app, JournalArea area, JournalLevel level,
                          std::string message);
void record_journal_text(AppContext& app, JournalArea area, JournalLevel level,
                         std::string_view message);

void emit_automation_entry(EventSink& events, const JournalEntry& entry);

// `automation_journal`: local entries and the overview's server entries, newest first,
// at most 300. `overview` is the server link's last overview, if any.
std::vector<JournalEntry> automation_journal(const Automation& state,
                                             const nlohmann::ordered_json* overview);
// `automation_status`: the overview's "status" without "cloud", else the local record.
AutomationStatusAnswer automation_status(const Automation& state,
                                         const nlohmann::ordered_json* overview);

// The journal folder's commands: the notice feed.
void register_journal_commands(CommandTable& table);

}  // namespace zl::app

template <>
struct zl::core::JsonEnum<zl::app::JournalArea> {
    static constexpr std::array<std::string_view, zl::app::journal_area_count> names{
        "withdraw", "raise",    "dump",  "lots", "online", "orders", "reviews", "checker",
        "replies",  "telegram", "promo", "rent", "trade",  "smm",    "topup",   "fox",
    };
};
template <>
struct zl::core::JsonEnum<zl::app::JournalLevel> {
    static constexpr std::array<std::string_view, zl::app::journal_level_count> names{
        "info", "success", "warn", "error"};
};
// {"id","at","area","level","message"} in this order.
template <>
struct zl::core::JsonRecord<zl::app::JournalEntry> {
    using R = zl::app::JournalEntry;
    static constexpr std::string_view expecting = "struct JournalEntry";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),       field("at", &R::at),           field("area", &R::area),
        field("level", &R::level), field("message", &R::message),
    };
    static R defaults() { return {}; }
};

// The status records: every member always written, an absent one as null.
template <>
struct zl::core::JsonRecord<zl::app::RaiseStatus> {
    using R = zl::app::RaiseStatus;
    static constexpr std::string_view expecting = "struct RaiseStatus";
    static constexpr auto fields = std::tuple{
        field("gameId", &R::game_id), field("nodes", &R::nodes),
        field("nextAt", &R::next_at), field("lastRaisedAt", &R::last_raised_at),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
// One undercut result; also the answer of the local undercut check.
template <>
struct zl::core::JsonRecord<zl::app::DumpStatus> {
    using R = zl::app::DumpStatus;
    static constexpr std::string_view expecting = "struct DumpStatus";
    static constexpr auto fields = std::tuple{
        field("lotId", &R::lot_id),
        field("checkedAt", &R::checked_at),
        field("current", &R::current),
        field("target", &R::target),
        field("competitor", &R::competitor),
        field("competitorPrice", &R::competitor_price),
        field("competitors", &R::competitors),
        field("receive", &R::receive),
        field("receiveMin", &R::receive_min),
        field("markup", &R::markup),
        field("changed", &R::changed),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::PromoStatus> {
    using R = zl::app::PromoStatus;
    static constexpr std::string_view expecting = "struct PromoStatus";
    static constexpr auto fields = std::tuple{
        field("gameId", &R::game_id), field("lastAt", &R::last_at), field("nextAt", &R::next_at),
        field("sent", &R::sent),      field("note", &R::note),      field("problem", &R::problem),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus::Support> {
    using R = zl::app::AutomationStatus::Support;
    static constexpr std::string_view expecting = "struct SupportStatus";
    static constexpr auto fields = std::tuple{
        field("sentAt", &R::sent_at),
        field("orders", &R::orders),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus::Withdraw> {
    using R = zl::app::AutomationStatus::Withdraw;
    static constexpr std::string_view expecting = "struct WithdrawStatus";
    static constexpr auto fields = std::tuple{
        field("checkedAt", &R::checked_at),
        field("available", &R::available),
        field("total", &R::total),
        field("unit", &R::unit),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus::Online> {
    using R = zl::app::AutomationStatus::Online;
    static constexpr std::string_view expecting = "struct OnlineStatus";
    static constexpr auto fields = std::tuple{
        field("active", &R::active),
        field("lastAt", &R::last_at),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus::Reviews> {
    using R = zl::app::AutomationStatus::Reviews;
    static constexpr std::string_view expecting = "struct ReviewsStatus";
    static constexpr auto fields = std::tuple{
        field("checkedAt", &R::checked_at),
        field("replied", &R::replied),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus::Replies> {
    using R = zl::app::AutomationStatus::Replies;
    static constexpr std::string_view expecting = "struct RepliesStatus";
    static constexpr auto fields = std::tuple{
        field("active", &R::active),
        field("replied", &R::replied),
        field("lastAt", &R::last_at),
        field("note", &R::note),
    };
    static R defaults() { return {}; }
};
template <>
struct zl::core::JsonRecord<zl::app::AutomationStatus> {
    using R = zl::app::AutomationStatus;
    static constexpr std::string_view expecting = "struct AutomationStatus";
    static constexpr auto fields = std::tuple{
        field("support", &R::support), field("withdraw", &R::withdraw),
        field("raise", &R::raise),     field("dump", &R::dump),
        field("online", &R::online),   field("reviews", &R::reviews),
        field("replies", &R::replies), field("promo", &R::promo),
    };
    static R defaults() { return {}; }
};
// Written as the server's object when there is one, else as the local record. The shape is
// the local record's with every section maybe missing: the server's object carries the
// same sections but need not carry all of them.
template <>
struct zl::core::JsonCodec<zl::app::AutomationStatusAnswer> {
    using R = zl::app::AutomationStatusAnswer;
    using Local = zl::app::AutomationStatus;
    static void write_text(JsonTextWriter& w, const R& v) {
        if (v.server) {
            write_json_value(w, *v.server);
        } else {
            JsonCodec<Local>::write_text(w, v.local);
        }
    }
    static nlohmann::json to_value(const R& v) {
        return v.server ? nlohmann::json(*v.server) : JsonCodec<Local>::to_value(v.local);
    }
    static nlohmann::ordered_json shape();
};

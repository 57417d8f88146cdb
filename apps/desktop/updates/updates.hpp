#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

// ---- Versions ----

// A semantic version with its pre-release and build parts.
struct UpdateVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without "-"
    std::string build;        // without "+"
    bool operator==(const UpdateVersion&) const = default;
    std::string text() const;
};
std::optional<UpdateVersion> parse_update_version(std::string_view text);
// Semantic-version precedence (the build part is ignored); negative, zero or positive.
int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b);

// ---- Manifest ----

inline constexpr std::string_view update_manifest_path = "/updates/latest.json";
// This build's entry in the manifest's "platforms".
inline constexpr std::string_view update_platform_key = "linux-x86_64";

// A release the manifest offers, as the check keeps it for the install.
struct UpdateRelease {
    std::string version;  // normalised semantic-version text
    std::optional<std::string> notes;
    std::optional<std::int64_t> date;  // "pub_date" in Unix seconds
    std::string url;                   // the package
    std::string signature;             // base64 of the minisign signature file
    bool operator==(const UpdateRelease&) const = default;
};

// What the interface is told about a release: {"version", "notes", "date"}.
struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::int64_t> date;
    bool operator==(const AvailableUpdate&) const = default;
};
AvailableUpdate to_available_update(const UpdateRelease& release);

// Why a check or an install failed, by the class of the user's message.
struct UpdateFailure {
    enum class Kind {
        NoRelease,  // bad status, not a manifest, bad version, no entry for this platform
        Signature,  // the signature is unreadable, does not verify or names another version
        Transport,  // no answer, or a package answer outside 2xx
        Other,  // anything else; `description` follows "Не удалось обновиться: "
    };
    Kind kind = Kind::Other;
    std::string description;
    bool operator==(const UpdateFailure&) const = default;
};
std::string update_error_text(const UpdateFailure& failure);

// RFC 3339 date-time with offset, in Unix seconds (fractions dropped).
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// The manifest answer: no update (204, or a version not above `current`), a release, or
// the failure.
core::Result<std::optional<UpdateRelease>, UpdateFailure> read_update_manifest(
    int status, std::string_view body, std::string_view current);

// The package against the signature of the manifest entry: the minisign signature must
// verify against `pubkey` (base64 of a ".pub" file) and its trusted comment must hold the
// field "version:" naming `version` (a leading "v" allowed).
core::Result<void, UpdateFailure> verify_update_signature(std::string_view pubkey,
                                                          std::string_view signature,
                                                          std::string_view package,
                                                          std::string_view version);

// ---- State ----

// What the updater works with; built from the configuration and the environment.
struct UpdaterOptions {
    std::optional<std::string> manifest_url;  // none: no update source
    std::string product_name;
    std::string current_version;
    std::string pubkey;   // base64 of the minisign ".pub" file
    std::string ca_file;  // PEM bundle instead of the system's, for tests
    // The program's folder, replaced as a whole by an install; empty when unknown.
    std::filesystem::path install_dir;
    std::string executable_name;  // the program's file in it
    std::size_t max_package_bytes = std::size_t{1} << 30;
};
// Manifest at the server's base address (ZUVELO_SERVER_URL, else the built-in one) joined
// with "/updates/latest.json"; the install folder from ZUVELO_INSTALL_DIR, else the
// running program's own folder.
UpdaterOptions updater_options_from_env();

class UpdateState {
  public:
    static constexpr std::string_view state_name = "UpdateState";

    UpdateState();
    explicit UpdateState(UpdaterOptions options);
    UpdateState(const UpdateState&) = delete;
    UpdateState& operator=(const UpdateState&) = delete;

    UpdaterOptions options() const;
    void set_options(UpdaterOptions options);

    // Everything but the two locks; read and written under one short lock.
    struct Fields {
        std::optional<std::int64_t> checked_at;
        std::optional<UpdateRelease> pending;
        std::optional<std::string> announced;
        std::optional<std::string> error;
        bool checking = false;
        bool installing = false;
    };
    template <class F>
    auto with_fields(F&& f) {
        std::lock_guard lock(mutex_);
        return f(fields_);
    }

    // Held for the whole of every check and install.
    core::AsyncMutex& busy() { return busy_; }
    // Lets one start-up check run; the others wait for it and read its result.
    core::AsyncMutex& startup_lock() { return startup_lock_; }
    std::optional<std::optional<AvailableUpdate>> startup_result() const;
    void set_startup_result(std::optional<AvailableUpdate> result);

  private:
    mutable std::mutex mutex_;
    UpdaterOptions options_;
    Fields fields_;
    std::optional<std::optional<AvailableUpdate>> startup_result_;
    core::AsyncMutex busy_;
    core::AsyncMutex startup_lock_;
};

// ---- Check and status ----

// What `updates_status` and "update-status" tell.
struct UpdateStatus {
    bool enabled = false;
    std::string current;
    std::optional<AvailableUpdate> available;
    bool checking = false;
    bool installing = false;
    std::optional<std::int64_t> checked_at;
    std::optional<std::string> error;
};
UpdateStatus read_update_status(AppContext& app);
// Emits "update-status" to every window.
void announce_update_status(AppContext& app);

// One check against the manifest; never fails (a failure goes to the status's "error").
Task<std::optional<AvailableUpdate>> check_for_update(AppContext& app);
// The one start-up check of the process; later callers get its stored result.
Task<std::optional<AvailableUpdate>> startup_update_check(AppContext& app);
// A notice and, with the main window hidden, a desktop notification for `version`.
void announce_update_version(AppContext& app, std::string_view version);

inline constexpr std::chrono::seconds update_watch_interval{300};
// The start-up check, then a check 300 s after each one ends; never ends.
Task<void> run_update_watch(AppContext& app);

// ---- Install ----

inline constexpr std::chrono::seconds download_deadline{600};
inline constexpr std::chrono::milliseconds install_pause{400};
inline constexpr std::string_view update_marker_name = "open-after-update";

// Download, signature, marker, folder switch, restart. Resolves only when the restart hook
// returns (tests); rejects with "invalid" (nothing pending) or "update".
Task<core::Result<void>> updates_install(AppContext& app);
// Clears `installing`, sets `error`, announces the status; the error to reject with.
core::AppError fail_update_install(AppContext& app, std::string message);
core::Result<std::filesystem::path> open_after_update_marker(AppContext& app);
// The marker holds the new version's text; replaced whole like every file.
core::Result<void> write_open_after_update_marker(AppContext& app, std::string_view version);

// Removes the leftover folders of earlier installs in `folder`: directories named
// "<product>-<V>-updater-<suffix>" whose V (three numbers) is not above the running version.
void purge_updater_leftovers(const std::filesystem::path& folder, std::string_view product_name,
                             std::string_view running_version);
inline constexpr std::chrono::seconds purge_pause{30};
Task<void> purge_updater_leftovers_after_pause(AppContext& app);

// ---- Set-up seams ----

// Each starts its task on the runtime.
void purge_updater_leftovers_later(AppContext& app);
// The manifest address when it is a valid address.
std::optional<std::string> update_manifest_url(AppContext& app);
void watch_updates(AppContext& app, const std::string& manifest_url);

// `updates_status`, `updates_check`, `updates_startup`, `updates_install`.
void register_update_commands(CommandTable& table, AppContext& app);
// The updates folder's commands: updates and the connectivity check.
void register_updates_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::AvailableUpdate> {
    using C = zl::app::AvailableUpdate;
    static constexpr std::string_view expecting = "struct AvailableUpdate";
    static constexpr auto fields = std::tuple{
        field("version", &C::version),
        field("notes", &C::notes),
        field("date", &C::date),
    };
    static C defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::UpdateStatus> {
    using C = zl::app::UpdateStatus;
    static constexpr std::string_view expecting = "struct UpdateStatus";
    static constexpr auto fields = std::tuple{
        field("enabled", &C::enabled),       field("current", &C::current),
        field("available", &C::available),   field("checking", &C::checking),
        field("installing", &C::installing), field("checkedAt", &C::checked_at),
        field("error", &C::error),
    };
    static C defaults() { return {}; }
};

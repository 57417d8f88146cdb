/*
 * Finds, downloads, verifies and installs new releases of the program, then asks for a restart.
 * The state object taken from the app context links the steps: a check leaves the release it found
 * as pending, and an install picks it up from there. Checks and installs hold the same async lock
 * from start to end, so they cannot overlap, while single reads and writes of the state go under a
 * short mutex. Downloading, verifying and unpacking run on the blocking pool, with the coroutines
 * waiting for the result. Status changes are stored first and announced afterwards, because the
 * announcement reads the state again. Folders left behind by an install are removed by a separate
 * delayed task.
 */
#include "desktop/updates/updates.hpp"

#include <boost/asio/awaitable.hpp>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "core/data_files.hpp"
#include "core/http_async.hpp"
#include "core/http_client.hpp"
#include "core/json_value.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_config.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/updates/commands.hpp"
#include "desktop/updates/net_ping.hpp"
#include "desktop/updates/update_numbers.hpp"
#include "desktop/updates/updates_package.hpp"
#include "platform/desktop_entry.hpp"

namespace zl::app {

namespace fs = std::filesystem;

namespace {

using core::AppError;
using core::ErrorKind;
using Kind = UpdateFailure::Kind;

constexpr std::string_view nothing_pending_text =
    "Новая версия не найдена, проверьте обновления ещё раз";
constexpr std::string_view hung_text = "Загрузка обновления зависла, попробуйте ещё раз";
constexpr std::string_view notice_title_prefix = "Доступна версия ";
constexpr std::string_view notice_body = "Обновить можно в уведомлении внизу окна";
constexpr std::string_view notification_body = "Откройте Zuvelo Launcher и нажмите «Обновить»";
constexpr int max_redirects = 10;

UpdateFailure failure(Kind kind, std::string description) {
    return UpdateFailure{kind, std::move(description)};
}

// The result can be null, so callers test it before use and either return early or fall back to
// defaults.
std::shared_ptr<UpdateState> update_state(AppContext& app) {
    return app.states().get<UpdateState>();
}

bool is_valid_address(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (const char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // Runs over the whole address, not just the scheme, and refuses spaces and control characters.
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
    // refused as control characters.
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    const std::string_view rest = url.substr(colon + 3);
    // With no "/", "?" or "#" this is npos, and substr then takes everything that is left.
    const auto host_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, host_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return !authority.empty() && authority[0] != ':';
}

bool is_https(std::string_view url) {
    if (url.size() < 8) return false;
    std::string scheme(url.substr(0, 8));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://";
}

std::string user_agent(const UpdaterOptions& options) {
    return "ZuveloLauncher/" + options.current_version + " updater";
}

// Gives the manifest request and the package download the same proxy, agent, certificate and
// redirect settings. A client that cannot be built is reported as Other, since no request has been
// sent yet.
core::Result<core::HttpClient, UpdateFailure> update_client(const UpdaterOptions& options) {
    core::HttpClientOptions client;
    // Updates come from the program's own server, never through the seller's proxies.
    client.proxy = core::HttpProxy::direct();
    client.user_agent = user_agent(options);
    client.ca_file = options.ca_file;
    client.redirect_policy = core::redirect_limit(max_redirects, "too many redirects");
    auto built = core::HttpClient::build(std::move(client));
    if (!built) return failure(Kind::Other, core::http_failure_text(built.error()));
    return std::move(*built);
}

// Twelve hex digits keep folder names apart when the same version is installed more than once;
// install_update_package refuses a staging name that already exists.
std::string random_suffix() {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    for (int i = 0; i < 12; ++i) out.push_back(hex[device() % 16]);
    return out;
}

}  // namespace

// ---- State ----

UpdaterOptions updater_options_from_env() {
    const AppConfig config = build_app_config();
    const ServerEndpoint endpoint = server_endpoint_from_env(config.version);
    UpdaterOptions options;
    options.manifest_url = server_url(endpoint, update_manifest_path);
    options.product_name = config.product_name;
    options.current_version = config.version;
    options.pubkey = config.updater.pubkey;
    options.ca_file = endpoint.ca_file;
    const fs::path executable = platform::current_executable();
    options.executable_name = executable.filename().string();
    // A variable that is set but empty counts as unset. If the running program's path is unknown
    // too, install_dir stays empty, and both the install and the purge then do nothing to the
    // disk.
    if (const char* dir = std::getenv("ZUVELO_INSTALL_DIR"); dir && *dir) {
        options.install_dir = dir;
    } else if (!executable.empty()) {
        options.install_dir = executable.parent_path();
    }
    return options;
}

UpdateState::UpdateState() : UpdateState(updater_options_from_env()) {}

UpdateState::UpdateState(UpdaterOptions options) : options_(std::move(options)) {}

// Returns a copy, so a coroutine can keep one consistent set of options across its suspensions
// while set_options replaces the stored ones.
UpdaterOptions UpdateState::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void UpdateState::set_options(UpdaterOptions options) {
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
}

// The two levels differ: an empty outer value means no start-up check has finished, while a filled
// outer value with an empty inner one means it finished and had no release to offer.
std::optional<std::optional<AvailableUpdate>> UpdateState::startup_result() const {
    std::lock_guard lock(mutex_);
    return startup_result_;
}

void UpdateState::set_startup_result(std::optional<AvailableUpdate> result) {
    std::lock_guard lock(mutex_);
    // Filled once; later checks never change it.
    if (!startup_result_) startup_result_ = std::move(result);
}

// ---- Check and status ----

UpdateStatus read_update_status(AppContext& app) {
    // Without a state the result is a disabled status with default fields. The options and the
    // fields are copied under two separate locks, so they may come from slightly different
    // moments.
    UpdateStatus out;
    auto state = update_state(app);
    const UpdaterOptions options = state ? state->options() : UpdaterOptions{};
    out.enabled = options.manifest_url && is_valid_address(*options.manifest_url);
    out.current = options.current_version;
    UpdateState::Fields fields;
    // Copies all fields in one locked step, so checking, installing, pending and error belong
    // together.
    if (state) fields = state->with_fields([](UpdateState::Fields& f) { return f; });
    if (fields.pending) out.available = to_available_update(*fields.pending);
    out.checking = fields.checking;
    out.installing = fields.installing;
    out.checked_at = fields.checked_at;
    out.error = std::move(fields.error);
    return out;
}

// Sends the complete status as it is at the time of the call. Call it after the change it should
// show, and never from inside with_fields: reading the status locks the same non-recursive mutex.
void announce_update_status(AppContext& app) {
    app.events().emit("update-status", core::record_to_ordered(read_update_status(app)));
}

namespace {

// Takes the options by value so that the coroutine frame owns them across the await. The caller
// must have made sure that manifest_url is set, because it is dereferenced without a test.
Task<core::Result<std::optional<UpdateRelease>, UpdateFailure>> fetch_update_manifest(
    AppContext& app, UpdaterOptions options) {
    using Outcome = core::Result<std::optional<UpdateRelease>, UpdateFailure>;
    if (!is_https(*options.manifest_url)) {
        co_return Outcome(failure(Kind::Other, "the update address must use https"));
    }
    auto client = update_client(options);
    if (!client) co_return Outcome(std::move(client.error()));
    core::HttpRequest request = core::HttpRequest::get(*options.manifest_url);
    request.header("Accept", "application/json");
    auto answer = co_await core::send_async(*app.runtime(), std::move(*client), std::move(request));
    if (!answer) {
        co_return Outcome(failure(Kind::Transport, core::http_failure_text(answer.error())));
    }
    // Any HTTP status is passed on for judgement here, error statuses included; Transport is used
    // only when no answer came at all.
    co_return read_update_manifest(answer->status, answer->body, options.current_version);
}

}  // namespace

// Without a state, a runtime or a valid address it returns empty and leaves the status untouched,
// so checked_at moves only when a check was really attempted.
Task<std::optional<AvailableUpdate>> check_for_update(AppContext& app) {
    auto state = update_state(app);
    if (!state || !app.runtime()) co_return std::nullopt;
    const UpdaterOptions options = state->options();
    if (!options.manifest_url || !is_valid_address(*options.manifest_url)) co_return std::nullopt;

    // A second check, or a check during an install, waits here instead of running alongside.
    auto busy = co_await state->busy().lock();
    state->with_fields([](UpdateState::Fields& f) { f.checking = true; });
    announce_update_status(app);

    auto outcome = co_await fetch_update_manifest(app, options);

    const std::int64_t now = app.clock().unix_seconds();
    auto available = state->with_fields([&](UpdateState::Fields& f) {
        f.checking = false;
        f.checked_at = now;
        if (outcome) {
            f.error.reset();
            // A successful answer without a newer release empties pending, so a release that is no
            // longer offered disappears.
            f.pending = std::move(*outcome);
        } else {
            // A release found before stays offered.
            f.error = update_error_text(outcome.error());
        }
        // After a failed check this can still be the release found earlier, so a filled result
        // does not prove that the latest request succeeded.
        return f.pending ? std::optional<AvailableUpdate>(to_available_update(*f.pending))
                         : std::nullopt;
    });
    // Announced while the lock is still held, so the next check or install cannot announce its own
    // start before this end is told.
    announce_update_status(app);
    busy.release();
    co_return available;
}

// Lock order is startup_lock first and then busy, taken inside check_for_update; nothing that
// holds busy asks for startup_lock, so the two cannot block each other.
Task<std::optional<AvailableUpdate>> startup_update_check(AppContext& app) {
    auto state = update_state(app);
    if (!state) co_return std::nullopt;
    auto once = co_await state->startup_lock().lock();
    // Must be tested after the lock is obtained: callers that waited find the result here, where
    // an earlier test would let each of them run its own check.
    if (auto stored = state->startup_result()) co_return *stored;
    auto result = co_await check_for_update(app);
    // An empty result is stored too, even when the check failed, so later callers do not repeat
    // it; the reason for a failure stays readable in the status.
    state->set_startup_result(result);
    co_return result;
}

void announce_update_version(AppContext& app, std::string_view version) {
    const ShellSeams& seams = app.seams();
    // A missing main_window_visible hook counts as a hidden window, so the desktop notification is
    // still tried if its own hook exists.
    const bool visible = seams.main_window_visible && seams.main_window_visible();
    const std::string title = std::string(notice_title_prefix) + std::string(version);
    push_notice(app, NoticeKind::Update, title, std::string(notice_body));
    if (!visible && seams.show_notification) {
        try {
            seams.show_notification(title, notification_body);
        } catch (...) {
            // A notification that cannot be shown is no reason to stop the watch.
        }
    }
}

// Keeps a reference to the app for as long as it runs, so the app context must outlive the task.
Task<void> run_update_watch(AppContext& app) {
    auto state = update_state(app);
    if (!state) co_return;
    if (auto found = co_await startup_update_check(app)) {
        // The interface shows it from `updates_startup`; no notice for it.
        state->with_fields([&](UpdateState::Fields& f) { f.announced = found->version; });
    }
    for (;;) {
        co_await core::sleep_for(app.clock(), update_watch_interval);
        auto found = co_await check_for_update(app);
        // An empty result leaves announced as it was, so a version that vanishes and comes back is
        // not announced twice in a row.
        if (!found) continue;
        // Compares and stores in one locked step. If start-up found 1.4.0, later checks that
        // return 1.4.0 stay silent, and 1.5.0 gives one notice. If start-up found nothing,
        // announced is empty and the first version found counts as fresh.
        const bool fresh = state->with_fields([&](UpdateState::Fields& f) {
            const bool differs = f.announced != found->version;
            f.announced = found->version;
            return differs;
        });
        if (fresh) announce_update_version(app, found->version);
    }
}

// ---- Install ----

AppError fail_update_install(AppContext& app, std::string message) {
    // The pending release is left in place, so the user can try the install again without a new
    // check.
    if (auto state = update_state(app)) {
        state->with_fields([&](UpdateState::Fields& f) {
            f.installing = false;
            // Copied rather than moved, because the returned error needs the same text below.
            f.error = message;
        });
    }
    announce_update_status(app);
    return core::make_app_error(ErrorKind::Update, std::move(message));
}

core::Result<fs::path> open_after_update_marker(AppContext& app) {
    auto folder = app.folders().data_folder();
    if (!folder) return folder.error();
    return *folder / std::string(update_marker_name);
}

core::Result<void> write_open_after_update_marker(AppContext& app, std::string_view version) {
    auto marker = open_after_update_marker(app);
    if (!marker) return marker.error();
    return core::replace_file_atomically(*marker, version);
}

namespace {

// One download with its progress events, its deadline and the signature check; runs on
// the blocking pool.
struct Download {
    // Hung is kept apart from Failed because it has a fixed message of its own and does not fill
    // in `failure`.
    enum class End { Verified, Failed, Hung };

    // Must be set before run(), which dereferences it at once.
    AppContext* app = nullptr;
    UpdaterOptions options;
    UpdateRelease release;

    End end = End::Failed;
    UpdateFailure failure;
    // Keeps its bytes only when the end is Verified; fail() and hang() empty it, so an unverified
    // package is not left for the install step.
    std::string package;

    void run() {
        core::Clock& clock = app->clock();
        // One deadline covers the whole run, signature check included. The steady clock keeps a
        // change of the system time from shortening or stretching it.
        const auto deadline = clock.steady_now() + download_deadline;
        const auto overdue = [&clock, deadline] { return clock.steady_now() >= deadline; };

        auto client = update_client(options);
        if (!client) return fail(std::move(client.error()));
        core::HttpRequest request = core::HttpRequest::get(release.url);
        request.header("Accept", "application/octet-stream");
        request.max_body_bytes = options.max_package_bytes;

        UpdateProgressEmitter progress(app->events(), clock);
        bool started = false;
        std::optional<std::uint64_t> total;
        std::uint64_t downloaded = 0;
        request.on_body = [&](std::uint16_t status, const core::HttpHeaders& headers,
                              std::string_view piece) {
            // Once the deadline has passed, the piece is refused instead of being stored.
            if (overdue()) return false;
            // The body of an error answer is dropped but not refused, so the request can finish
            // and its status is reported further down.
            if (status < 200 || status > 299) return true;  // not the package
            if (!started) {
                started = true;
                if (auto length = core::find_header(headers, "Content-Length")) {
                    // A missing or unreadable length leaves total empty; the download goes on and
                    // its progress events carry no total.
                    if (auto number = read_decimal(*length, true)) total = *number;
                }
                // The header is only a claim, so memory is reserved in advance only within the
                // limit. By default that is 2^30 bytes; a larger claim is still shown as the total
                // but reserves nothing.
                if (total && *total <= options.max_package_bytes) {
                    package.reserve(static_cast<std::size_t>(*total));
                }
            }
            downloaded += piece.size();
            progress.emit(UpdateProgress{downloaded, total, false});
            package.append(piece);
            return true;
        };
        // on_body sees the deadline only when data arrives, so the same test is also given to the
        // request for the times when nothing comes in.
        request.stop_requested = overdue;

        auto answer = client->send(request);
        // Tested before the answer, because a transfer stopped by the deadline would otherwise be
        // reported as a transport failure. A download that completes too late counts as hung as
        // well.
        if (overdue()) return hang();
        if (!answer) {
            if (answer.error().kind == core::HttpErrorKind::BodyTooLarge) {
                return fail({Kind::Other, "the package is larger than the size limit"});
            }
            return fail({Kind::Transport, core::http_failure_text(answer.error())});
        }
        if (answer->status < 200 || answer->status > 299) {
            return fail({Kind::Transport,
                         "the package request was answered " + std::to_string(answer->status)});
        }
        auto verified =
            verify_update_signature(options.pubkey, release.signature, package, release.version);
        // Verifying a large package takes time too, so the deadline is tested again, and it takes
        // precedence over the verdict.
        if (overdue()) return hang();
        if (!verified) return fail(std::move(verified.error()));
        end = End::Verified;
    }

    void fail(UpdateFailure why) {
        end = End::Failed;
        failure = std::move(why);
        package.clear();
    }
    void hang() {
        end = End::Hung;
        package.clear();
    }
};

// Unpacks beside the program folder and switches the folders; the new executable's path.
core::Result<fs::path, UpdateFailure> install_update_package(const UpdaterOptions& options,
                                                             const std::string& version,
                                                             std::string_view package) {
    if (options.install_dir.empty()) return failure(Kind::Other, "the program folder is unknown");
    if (!is_gzip_package(package)) return failure(Kind::Other, "invalid updater binary format");
    const fs::path install_dir = options.install_dir.lexically_normal();
    const fs::path parent = install_dir.has_filename() ? install_dir.parent_path()
                                                       : install_dir.parent_path().parent_path();
    const fs::path target = parent / install_dir.filename();
    // Builds names such as "<product>-1.5.0-updater-<12 hex digits>". purge_updater_leftovers
    // recognises folders by this form, so the two must change together.
    const auto leftover = [&](const std::string& leftover_version) {
        return parent /
               (options.product_name + "-" + leftover_version + "-updater-" + random_suffix());
    };
    std::error_code ec;
    const fs::path staged = leftover(version);
    // create_directory returns false without an error when the folder already exists, so both
    // results are tested and an existing folder is never unpacked into.
    if (!fs::create_directory(staged, ec) || ec) {
        return failure(Kind::Other, "the new program folder could not be made: " + ec.message());
    }
    // Errors of the clean-up are ignored so that the caller gets the failure that led to it.
    const auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
    };
    // Allows the unpacked files four times the package limit: the default 2^30 bytes become 2^32.
    // The comparison comes first because the multiplication could overflow; for a limit that
    // large, the limit itself is used unchanged.
    const std::size_t unpacked_cap =
        std::numeric_limits<std::size_t>::max() / 4 > options.max_package_bytes
            ? options.max_package_bytes * 4
            : options.max_package_bytes;
    if (auto unpacked = unpack_update_package(package, staged, unpacked_cap); !unpacked) {
        discard();
        return failure(Kind::Other, unpacked.error());
    }
    if (!options.executable_name.empty() &&
        !fs::is_regular_file(staged / options.executable_name, ec)) {
        // Switching to a folder without the program would leave nothing to start.
        discard();
        return failure(Kind::Other, "the package holds no " + options.executable_name);
    }
    // The last path carries the running version, so once a newer version runs, the purge sees a
    // version that is not above its own and may remove that folder.
    if (auto switched = switch_install_folder(target, staged, leftover(options.current_version));
        !switched) {
        discard();
        return failure(Kind::Other, switched.error());
    }
    return target / options.executable_name;
}

}  // namespace

Task<core::Result<void>> updates_install(AppContext& app) {
    auto state = update_state(app);
    if (!state || !app.runtime()) {
        co_return core::make_app_error(ErrorKind::Invalid, std::string(nothing_pending_text));
    }
    // pending is read only after this wait, so a check in progress finishes first and the install
    // takes the release that check left.
    auto busy = co_await state->busy().lock();
    // Reads pending and sets installing in one locked step. With nothing pending no field changes,
    // which is why the early return below announces nothing.
    auto pending = state->with_fields([](UpdateState::Fields& f) {
        if (f.pending) {
            f.installing = true;
            f.error.reset();
        }
        return f.pending;
    });
    if (!pending) {
        co_return core::make_app_error(ErrorKind::Invalid, std::string(nothing_pending_text));
    }
    announce_update_status(app);

    // Shared between this coroutine and the blocking jobs: each job holds its own reference, so
    // the object lives until the job is done. The jobs work on copies of the options and the
    // release, not on the shared state.
    auto download = std::make_shared<Download>();
    download->app = &app;
    download->options = state->options();
    download->release = *pending;
    auto fetch = [download] { download->run(); };
    co_await core::run_blocking(*app.runtime(), std::move(fetch));
    if (download->end == Download::End::Hung) {
        co_return fail_update_install(app, std::string(hung_text));
    }
    if (download->end == Download::End::Failed) {
        co_return fail_update_install(app, update_error_text(download->failure));
    }

    const auto size = static_cast<std::uint64_t>(download->package.size());
    // The emitter inside run() is gone by now, so a new one sends the closing event, with the
    // downloaded size and the total both equal to the package size.
    UpdateProgressEmitter(app.events(), app.clock()).emit(UpdateProgress{size, size, true});
    co_await core::sleep_for(app.clock(), install_pause);

    auto lifecycle = app.states().get<Lifecycle>();
    // Without a Lifecycle the start counts as not hidden, and the marker is written.
    if (!(lifecycle && lifecycle->start_hidden.load())) {
        // The new version opens its window; a marker that cannot be written only costs that.
        (void)write_open_after_update_marker(app, pending->version);
    }

    auto install = [download] {
        return install_update_package(download->options, download->release.version,
                                      download->package);
    };
    auto installed = co_await core::run_blocking(*app.runtime(), std::move(install));
    download->package = std::string();
    if (!installed) co_return fail_update_install(app, update_error_text(installed.error()));

    if (app.seams().restart_program) app.seams().restart_program(*installed);
    // Still here: the hook could not end the process. The new version starts next time.
    state->with_fields([](UpdateState::Fields& f) {
        f.installing = false;
        // A failure keeps the release for another try; here it is already in place, so a repeated
        // call finds nothing pending.
        f.pending.reset();
    });
    announce_update_status(app);
    co_return core::Result<void>{};
}

// Looks at the direct children of the folder only. With product "App" and running version 1.5.0,
// "App-1.4.2-updater-ab12" is cut to "1.4.2" and removed, while "App-1.6.0-updater-cd34" stays.
void purge_updater_leftovers(const fs::path& folder, std::string_view product_name,
                             std::string_view running_version) {
    // Without a readable running version there is nothing to compare with, so nothing is removed.
    const auto running = parse_update_version(running_version);
    if (!running) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const std::string prefix = std::string(product_name) + "-";
    constexpr std::string_view marker = "-updater-";
    for (const auto& entry : it) {
        // Each entry has its own error code, so a folder that cannot be read or removed does not
        // end the walk.
        std::error_code entry_ec;
        // is_directory follows links, so the second test is what keeps a link to a folder from
        // being treated as a leftover.
        if (!entry.is_directory(entry_ec) || entry.is_symlink(entry_ec)) continue;
        const std::string name = entry.path().filename().string();
        if (!core::is_valid_utf8(name) || !name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const auto at = rest.find(marker);
        if (at == std::string_view::npos) continue;
        std::string_view version = rest.substr(0, at);
        std::uint64_t parts[3] = {};
        bool valid = true;
        for (int i = 0; i < 3 && valid; ++i) {
            const auto dot = version.find('.');
            if ((i < 2) == (dot == std::string_view::npos)) {
                valid = false;
                break;
            }
            // Leading zeros are accepted here, so "01" reads as 1; an empty part, a non-digit or a
            // number beyond 64 bits makes the name invalid, and the folder stays.
            const auto number = read_decimal(version.substr(0, dot), true);
            valid = number.has_value();
            if (valid) parts[i] = *number;
            if (dot != std::string_view::npos) version.remove_prefix(dot + 1);
        }
        if (!valid) continue;
        // Pre-release parts are left out on both sides. A running 1.5.0-rc.1 therefore counts as
        // 1.5.0, and a folder named for 1.5.0 is removed although the full version order would
        // place it higher.
        const UpdateVersion found{parts[0], parts[1], parts[2], {}, {}};
        const UpdateVersion current{running->major, running->minor, running->patch, {}, {}};
        // Higher versions are kept, which also protects the staging folder of an install that is
        // under way, since it bears the new version.
        if (compare_update_versions(found, current) > 0) continue;
        fs::remove_all(entry.path(), entry_ec);
    }
}

Task<void> purge_updater_leftovers_after_pause(AppContext& app) {
    auto state = update_state(app);
    if (!state || !app.runtime()) co_return;
    co_await core::sleep_for(app.clock(), purge_pause);
    // Read after the pause, so options replaced in the meantime are used.
    const UpdaterOptions options = state->options();
    if (options.install_dir.empty()) co_return;
    const fs::path install_dir = options.install_dir.lexically_normal();
    // Finds the folder that holds the program folder. A trailing slash leaves an empty filename,
    // so "/opt/app/" needs two steps up to reach "/opt", and "/opt/app" needs one.
    const fs::path folder = install_dir.has_filename() ? install_dir.parent_path()
                                                       : install_dir.parent_path().parent_path();
    // Captures copies, so the job on the other thread does not depend on the state or its mutex.
    auto work = [folder, options] {
        purge_updater_leftovers(folder, options.product_name, options.current_version);
    };
    co_await core::run_blocking(*app.runtime(), std::move(work));
}

// ---- Set-up seams ----

void purge_updater_leftovers_later(AppContext& app) {
    if (!app.runtime()) return;
    core::spawn(*app.runtime(), purge_updater_leftovers_after_pause(app));
}

std::optional<std::string> update_manifest_url(AppContext& app) {
    auto state = update_state(app);
    if (!state) return std::nullopt;
    auto url = state->options().manifest_url;
    if (!url || !is_valid_address(*url)) return std::nullopt;
    return url;
}

void watch_updates(AppContext& app, const std::string& manifest_url) {
    auto state = update_state(app);
    if (!state || !app.runtime()) return;
    UpdaterOptions options = state->options();
    options.manifest_url = manifest_url;
    // The address must be stored before the task starts, because its first check reads the
    // options.
    state->set_options(std::move(options));
    core::spawn(*app.runtime(), run_update_watch(app));
}

// The handlers keep a reference to the app, so it must outlive the table.
void register_update_commands(CommandTable& table, AppContext& app) {
    table.add(decl::updates_status, [&app](CommandContext&) -> core::Result<UpdateStatus> {
        return read_update_status(app);
    });
    // A failed check is not an error of the command: the answer is the status, with the failure
    // text in its error field.
    table.add(decl::updates_check, [&app](CommandContext&) -> Task<core::Result<UpdateStatus>> {
        co_await check_for_update(app);
        co_return read_update_status(app);
    });
    table.add(decl::updates_startup,
              [&app](CommandContext&) -> Task<core::Result<std::optional<AvailableUpdate>>> {
                  co_return co_await startup_update_check(app);
              });
    table.add(decl::updates_install, [&app](CommandContext&) { return updates_install(app); });
}

void register_updates_commands(CommandTable& table, AppContext& app) {
    register_update_commands(table, app);
    register_net_commands(table, app);
}

}  // namespace zl::app

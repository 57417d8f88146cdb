/*
 * Runs the updater end to end inside a test process: packages are built in memory, signed by the
 * real minisign tool and served over local HTTPS, while time is a virtual clock. The UpdateHarness
 * constructor wires the application, fills an old program folder, replaces the shell hooks with
 * recorders and only then registers the update commands. A test then builds a package with
 * TarBuilder, signs it with MinisignKeys, publishes both through serve_release and invokes
 * commands by name through call. Commands, tests and harness share one UpdateState, so a check has
 * to find a release before an install has anything to work on.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/task.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/tests/app_harness.hpp"
#include "desktop/updates/updates.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/peers.hpp"
#include "tools/fakes/kit/test_ca.hpp"

extern char** environ;

namespace zl::app::testing {

namespace fs = std::filesystem;

// Packs three bytes into a 24-bit group and emits four 6-bit symbols. For "hi" the group is
// 0x686900, whose parts 26, 6 and 36 give "aGk", and the missing third byte becomes "=". Empty
// input gives an empty string.
inline std::string encode_base64(std::string_view bytes) {
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters for bytes from 0x80 up: a signed char would be sign-extended and its
        // ones would overwrite the rest of the group.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(table[(group >> 18) & 63]);
        out.push_back(table[(group >> 12) & 63]);
        // Padding depends on how many bytes the last group really has: one byte gives "==", two
        // give a single "=".
        out.push_back(i + 1 < bytes.size() ? table[(group >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? table[group & 63] : '=');
    }
    return out;
}

// Runs a program with its argument list (no shell), standard input from /dev/null; the
// exit code.
inline int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawn wants mutable pointers but does not write through them. They point into `args`,
    // which outlives the call.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Only standard output is dropped. Standard error stays inherited, so a failing tool can still
    // explain itself in the test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // No PATH search happens here, so the first argument has to be a path to the program, and the
    // list must not be empty.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 lies outside the 0 to 255 range of exit codes, so a program that did not start cannot be
    // mistaken for one that ran and failed.
    if (spawned != 0) return -1;
    int status = 0;
    // Waiting also reaps the child. An end by signal has no exit code and is reported as -1 too.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A throw-away minisign key pair made by the real tool.
class MinisignKeys {
  public:
    MinisignKeys() {
        // ADD_FAILURE marks the test as failed without leaving the constructor; the fatal gtest
        // assertions return from the function and cannot be used in one.
        if (::access("/usr/bin/minisign", X_OK) != 0) {
            ADD_FAILURE() << ::zl::fakes::missing_peer_text("minisign", "minisign");
        }
        // -W makes a secret key without a password. Otherwise the tool would ask for one, and
        // standard input is /dev/null.
        const int made = run_program({"/usr/bin/minisign", "-G", "-W", "-p", pub_path().string(),
                                      "-s", sec_path().string()});
        EXPECT_EQ(made, 0) << "minisign -G";
    }
    // Base64 of the ".pub" file, as the configuration holds it.
    std::string pubkey() const { return encode_base64(read_file(pub_path())); }

    // The signature file's text over `data`; prehashed unless `legacy`.
    std::string sign(std::string_view data, const std::string& trusted_comment,
                     bool legacy = false) const {
        // A fresh number for each call keeps one signature from overwriting another: the first
        // call uses data-1 and data-1.minisig, the second data-2 and data-2.minisig.
        const fs::path file = dir_.path() / ("data-" + std::to_string(++count_));
        const fs::path signature = file.string() + ".minisig";
        write_file(file, data);
        std::vector<std::string> args = {"/usr/bin/minisign",
                                         "-S",
                                         "-s",
                                         sec_path().string(),
                                         "-m",
                                         file.string(),
                                         "-x",
                                         signature.string(),
                                         "-t",
                                         trusted_comment};
        // -l signs the data itself, where the default signs a hash of it; the verifier has to
        // handle both kinds.
        if (legacy) args.push_back("-l");
        EXPECT_EQ(run_program(args), 0) << "minisign -S";
        return read_file(signature);
    }
    // As the manifest carries it.
    std::string sign_base64(std::string_view data, const std::string& trusted_comment,
                            bool legacy = false) const {
        return encode_base64(sign(data, trusted_comment, legacy));
    }

  private:
    fs::path pub_path() const { return dir_.path() / "key.pub"; }
    fs::path sec_path() const { return dir_.path() / "key.sec"; }
    TempDir dir_;
    // Mutable because signing is const for callers yet needs a new file name each time.
    mutable int count_ = 0;
};

// A tar archive written entry by entry, then gzipped.
class TarBuilder {
  public:
    TarBuilder& file(const std::string& name, std::string_view content, unsigned mode = 0644) {
        return entry(name, '0', content, mode, "");
    }
    TarBuilder& dir(const std::string& name) { return entry(name, '5', "", 0755, ""); }
    TarBuilder& symlink(const std::string& name, const std::string& target) {
        return entry(name, '2', "", 0777, target);
    }
    // Appends one ustar record: a 512-byte header, the content, then zeros up to the next 512-byte
    // boundary. The 11 bytes of "new program" take 512 + 11 + 501 = 1024 bytes. Names and link
    // targets are stored as given, without any check, which lets tests write entries such as
    // "../escape". Returns the builder so that calls can be chained.
    TarBuilder& entry(const std::string& name, char type, std::string_view content, unsigned mode,
                      const std::string& link) {
        std::string header(512, '\0');
        // The name field holds 100 bytes and longer names are cut there, so test names have to
        // stay within that.
        std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
        octal(header, 100, 8, mode);
        octal(header, 108, 8, 0);
        octal(header, 116, 8, 0);
        octal(header, 124, 12, content.size());
        octal(header, 136, 12, 0);
        header[156] = type;
        std::memcpy(header.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
        // The literal is split on purpose: written as one piece, "\000" would be read as a single
        // octal escape and the two version digits would be lost.
        std::memcpy(header.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        // The checksum is defined over the header with its own field filled with spaces, so this
        // has to come after all the other fields and before the sum.
        std::memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (const char c : header) sum += static_cast<unsigned char>(c);
        // Width 7 writes six digits and leaves the last two of the eight spaces in place as
        // terminators.
        octal(header, 148, 7, sum);
        tar_ += header;
        tar_ += content;
        // The outer remainder covers content that already ends on a boundary: 512 bytes, or none,
        // get no padding instead of a whole extra block.
        tar_.append((512 - content.size() % 512) % 512, '\0');
        return *this;
    }
    std::string gzip() const {
        // Two zero blocks mark the end of a tar archive. They go onto a copy, so the builder can
        // take more entries and be gzipped again.
        std::string archive = tar_ + std::string(1024, '\0');
        z_stream stream{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
        // own format.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY);
        // The bound is computed after the stream is set up and is large enough for the whole
        // result, which is why a single deflate call with Z_FINISH is enough.
        std::string out(deflateBound(&stream, archive.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(archive.data());
        stream.avail_in = static_cast<uInt>(archive.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

  private:
    // Writes `value` as zero-padded octal digits, one fewer than `width`, filling from the right.
    // Mode 0755 with width 8 becomes "0000755". The byte after the digits is not touched, so it
    // keeps the zero of the fresh header as terminator. Digits that do not fit are dropped.
    static void octal(std::string& header, std::size_t at, std::size_t width, std::size_t value) {
        std::string digits(width - 1, '0');
        for (std::size_t i = width - 1; i-- > 0 && value > 0; value /= 8) {
            digits[i] = static_cast<char>('0' + value % 8);
        }
        std::memcpy(header.data() + at, digits.data(), digits.size());
    }
    std::string tar_;
};

inline constexpr std::string_view test_product = "Zuvelo Launcher";
inline constexpr std::string_view test_executable = "zuvelo-launcher";

// The application handle with the updater pointed at a local HTTPS server, an install
// folder of its own, the notice feed and recording shell hooks, on a virtual clock.
struct UpdateHarness {
    UpdateHarness() {
        fs::create_directories(base.app.folders().data);
        base.app.set_runtime(&runtime);
        app().states().manage(
            std::make_shared<NoticeState>(base.data_file("notices.json"), std::vector<Notice>{}));
        // Taken from the application's own registry, so options set here are the ones the commands
        // read.
        state = app().states().get<UpdateState>();
        state->set_options(options());
        write_file(install_dir() / std::string(test_executable), "old program");
        // This file has no counterpart in new_package, so a test can tell a replaced folder from
        // one that was merely written over.
        write_file(install_dir() / "lib" / "old.txt", "old library");
        // The hooks capture `this`, so the harness has to stay where it was built; its mutex
        // member already rules out copying.
        app().seams().show_notification = [this](std::string_view title, std::string_view body) {
            std::lock_guard lock(mutex);
            shown.push_back(std::string(title) + " | " + std::string(body));
        };
        app().seams().main_window_visible = [this] {
            std::lock_guard lock(mutex);
            return window_visible;
        };
        app().seams().restart_program = [this](const fs::path& executable) {
            std::lock_guard lock(mutex);
            restarted.push_back(executable);
        };
        register_update_commands(table, app());
    }

    UpdaterOptions options() const {
        UpdaterOptions o;
        o.manifest_url = server.url("/updates/latest.json");
        o.product_name = std::string(test_product);
        // The version the updater believes it is running. Tests offer 0.1.88 against it.
        o.current_version = "0.1.87";
        o.pubkey = keys.pubkey();
        // The server is HTTPS, so the client needs the test authority's certificate to accept it.
        o.ca_file = fakes::test_ca().ca_file();
        o.install_dir = install_dir();
        o.executable_name = std::string(test_executable);
        o.max_package_bytes = 1 << 20;
        return o;
    }
    // Changes the address alone and keeps the other options as they are now; an empty optional
    // leaves the updater without one.
    void set_manifest_url(std::optional<std::string> url) {
        auto o = state->options();
        o.manifest_url = std::move(url);
        state->set_options(std::move(o));
    }

    // A separate parent folder, so that whatever an update leaves beside the program can be listed
    // without the harness's other files getting in the way.
    fs::path install_parent() const { return base.dir.path() / "programs"; }
    fs::path install_dir() const { return install_parent() / "zuvelo-launcher"; }

    // A manifest offering `version` whose package is served at "/pkg.tar.gz".
    void serve_release(const std::string& version, const std::string& package,
                       const std::string& signature_b64) {
        // nlohmann::json reads a braced list as an object when each element is a pair starting
        // with a string. The doubled braces around the platform entry are needed for that.
        nlohmann::json manifest = {
            {"version", version},
            {"notes", "- Быстрее\n- Надёжнее"},
            {"pub_date", "2025-03-01T12:00:00+03:00"},
            {"platforms",
             {{std::string(update_platform_key),
               {{"url", server.url("/pkg.tar.gz")}, {"signature", signature_b64}}}}}};
        server.route("GET", "/updates/latest.json",
                     fakes::Response::text(200, manifest.dump(), "application/json"));
        fakes::Response body = fakes::Response::text(200, package, "application/octet-stream");
        server.route("GET", "/pkg.tar.gz", body);
    }
    // A signed package of a new program folder.
    std::string new_package() const {
        return TarBuilder()
            .file(std::string(test_executable), "new program", 0755)
            .dir("lib")
            .file("lib/new.txt", "new library")
            .symlink("lib/current", "new.txt")
            .gzip();
    }

    AppContext& app() { return base.app; }
    core::VirtualClock& clock() { return base.clock; }
    std::vector<RecordingListener::Received> events() const { return base.main_window->received(); }
    std::vector<std::string> events_named(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& event : events()) {
            if (event.name == name) out.push_back(event.payload);
        }
        return out;
    }

    // Runs a task to its end, moving the virtual clock whenever it sleeps.
    template <class T>
    T run(Task<T> task) {
        return run_on_virtual_clock(runtime, clock(), std::move(task));
    }

    // Invokes a command as the "main" window would, with an empty JSON object as body, and blocks
    // until the result is there. Light commands answer directly; the others give a task that runs
    // on the virtual clock. The context is held here because the task works on a reference to it.
    CommandResult call(std::string_view name) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, JsonValue::object(), {}},
            std::vector<IpcHeader>{}, "main", app().states(), app().events());
        if (entry.light) return (*entry.light)(*ctx);
        return run((*entry.task)(*ctx));
    }
    JsonValue status() { return call("updates_status").value(); }

    AppHarness base;
    // Declared after `base` because it is built on that object's clock; members are constructed in
    // declaration order.
    core::Runtime runtime{base.clock};
    fakes::HttpServer server{fakes::ServerOptions{true, {}}};
    MinisignKeys keys;
    std::shared_ptr<UpdateState> state;
    CommandTable table{command_specs()};
    // Taken by the hooks around the three fields below.
    std::mutex mutex;
    bool window_visible = true;
    std::vector<std::string> shown;
    // Paths the updater asked to restart. They are recorded only, so the test process keeps
    // running.
    std::vector<fs::path> restarted;
};

}  // namespace zl::app::testing

/*
 * Follows an offered update from download through signature check, unpacking and folder switch to
 * the restart, and checks what each failure leaves behind. Tests on the UpdateInstall fixture
 * first call offer, which publishes a release and runs a check so that one is pending, and then
 * call updates_install. A test that wants a different download answer replaces the package route
 * after offer, because offer sets that route itself. The remaining tests call the unpacking,
 * switching and purging functions directly on temporary folders.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "desktop/updates/tests/updates_fixture.hpp"
#include "desktop/updates/updates_package.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;

// Names of everything beside the program folder, sorted because directory iteration has no fixed
// order.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name != "zuvelo-launcher") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// gtest builds a new fixture object for each test, so every test gets its own harness, server,
// keys and install folder.
class UpdateInstall : public ::testing::Test {
  protected:
    // Offers 0.1.88 with `package` signed for it, and lets a check find it.
    void offer(const std::string& package, std::optional<std::string> signed_bytes = {}) {
        // By default the served package itself is signed. Passing `signed_bytes` signs other bytes
        // instead, which gives a well-formed signature that does not fit the download.
        const std::string signature =
            h.keys.sign_base64(signed_bytes.value_or(package), "version:0.1.88");
        h.serve_release("0.1.88", package, signature);
        // The install takes its release from what a check has found, so publishing alone would not
        // be enough. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(h.call("updates_check").value()["available"]["version"], "0.1.88");
    }
    // Covers the old files, the neighbours of the install folder, the restart hook and the marker.
    // A test whose install got far enough to write the marker has to delete it before calling
    // this.
    void expect_install_untouched() {
        EXPECT_EQ(read_file(h.install_dir() / "zuvelo-launcher"), "old program");
        EXPECT_TRUE(fs::exists(h.install_dir() / "lib" / "old.txt"));
        EXPECT_TRUE(leftovers(h.install_parent()).empty());
        EXPECT_TRUE(h.restarted.empty());
        EXPECT_FALSE(fs::exists(h.base.data_file("open-after-update")));
    }
    // Looks at the failure from both sides: the command's own result and the status asked for
    // afterwards. The status must no longer say installing, must carry the same message and must
    // still offer the version.
    void expect_failed_with(const CommandResult& result, std::string_view message) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, core::ErrorKind::Update);
        EXPECT_EQ(result.error().message, message);
        const JsonValue status = h.status();
        EXPECT_EQ(status["installing"], false);
        EXPECT_EQ(status["error"], message);
        EXPECT_EQ(status["available"]["version"], "0.1.88") << "a retry stays possible";
    }

    UpdateHarness h;
};

TEST_F(UpdateInstall, SwitchesTheFolderWritesTheMarkerAndRestarts) {
    const std::string package = h.new_package();
    offer(package);
    // Counted after the offer, so events sent by the check do not mix with those of the install.
    const auto before = h.events().size();

    const CommandResult result = h.call("updates_install");

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(h.install_dir() / "zuvelo-launcher"), "new program");
    // Reads through the package's symlink to lib/new.txt, so it passes only if the link was
    // unpacked as well.
    EXPECT_EQ(read_file(h.install_dir() / "lib" / "current"), "new library");
    // The new package has no such file; its absence shows that the folder was swapped as a whole.
    EXPECT_FALSE(fs::exists(h.install_dir() / "lib" / "old.txt"));
    EXPECT_TRUE((fs::status(h.install_dir() / "zuvelo-launcher").permissions() &
                 fs::perms::owner_exec) != fs::perms::none);
    // The replaced folder is kept beside the new one under a name made of product, old version and
    // a varying ending. The purge tested further down looks for names of this form.
    const auto aside = leftovers(h.install_parent());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("Zuvelo Launcher-0.1.87-updater-")) << aside[0];
    EXPECT_EQ(read_file(h.install_parent() / aside[0] / "zuvelo-launcher"), "old program");
    // The marker holds the new version, not the one being replaced.
    EXPECT_EQ(read_file(h.base.data_file("open-after-update")), "0.1.88");
    EXPECT_EQ(h.restarted, std::vector<fs::path>{h.install_dir() / "zuvelo-launcher"});
    // The package download is the last request the server saw.
    EXPECT_EQ(h.server.log().back().header("Accept"), "application/octet-stream");

    // The clock stood still during the download: the first piece's event and the final one.
    std::vector<std::string> progress;
    std::vector<std::string> sequence;
    const auto events = h.events();
    for (std::size_t i = before; i < events.size(); ++i) {
        sequence.push_back(events[i].name);
        if (events[i].name == "update-progress") progress.push_back(events[i].payload);
    }
    // Progress payloads are compared as text, which also fixes the order of their keys.
    const std::string size = std::to_string(package.size());
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0],
              R"({"downloaded":)" + size + R"(,"total":)" + size + R"(,"done":false})");
    EXPECT_EQ(progress[1], R"({"downloaded":)" + size + R"(,"total":)" + size + R"(,"done":true})");
    // The interface has to learn that an install is running before any progress arrives.
    EXPECT_EQ(sequence.front(), "update-status");
    EXPECT_EQ(JsonValue::parse(events[before].payload)["installing"], true);
}

TEST_F(UpdateInstall, ManySmallPiecesWithoutLengthGiveOneEventWhileTheClockStands) {
    const std::string package = h.new_package();
    offer(package);
    fakes::Response chunked = fakes::Response::text(200, package, "application/octet-stream");
    // A chunked answer carries no Content-Length, so the first event has a null total. The final
    // event can give the number of bytes that arrived.
    chunked.chunked = true;
    // Seven bytes a chunk splits the package into many pieces. Reporting each of them would flood
    // the window; with the clock standing still, only the first piece and the end are announced.
    chunked.chunk_size = 7;
    h.server.route("GET", "/pkg.tar.gz", chunked);

    ASSERT_TRUE(h.call("updates_install").ok());
    const auto progress = h.events_named("update-progress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(JsonValue::parse(progress[0])["total"], nullptr);
    EXPECT_EQ(JsonValue::parse(progress[1])["total"], package.size());
    EXPECT_EQ(JsonValue::parse(progress[1])["downloaded"], package.size());
}

TEST_F(UpdateInstall, StartedHiddenWritesNoMarker) {
    offer(h.new_package());
    // Set between the check and the install. It affects the marker alone: the restart is still
    // expected once.
    h.app().states().get<Lifecycle>()->start_hidden = true;
    ASSERT_TRUE(h.call("updates_install").ok());
    EXPECT_FALSE(fs::exists(h.base.data_file("open-after-update")));
    EXPECT_EQ(h.restarted.size(), 1u);
}

TEST_F(UpdateInstall, TamperedPackageLeavesTheInstallUntouched) {
    std::string package = h.new_package();
    // Copied before the next line flips one bit in the middle. The signature then fits this copy,
    // while the served package has the same length but different content.
    const std::string signed_bytes = package;
    package[package.size() / 2] ^= 0x20;
    offer(package, signed_bytes);
    expect_failed_with(h.call("updates_install"),
                       "Обновление не прошло проверку подписи, ставить его нельзя");
    expect_install_untouched();
    // The download itself finishes and reports its first piece; the event with done set is sent
    // only once the signature has held.
    EXPECT_TRUE(h.events_named("update-progress").size() == 1u) << "no final event";
}

// Runs three failures in a row on one harness, each at a later stage: the download, the archive
// format, and the content of a valid archive. Each new offer shows that the failure before it did
// not block the next attempt.
TEST_F(UpdateInstall, FailuresKeepTheOffer) {
    offer(h.new_package());
    // Replaces only the package answer; the manifest and the pending release stay. This attempt
    // fails before a marker is written, so none has to be removed.
    h.server.route("GET", "/pkg.tar.gz", fakes::Response::text(404, "gone"));
    expect_failed_with(h.call("updates_install"), "Сервер обновлений недоступен");
    expect_install_untouched();

    // Signed, but not a package of this program.
    offer("MZ not a tarball");
    expect_failed_with(h.call("updates_install"),
                       "Не удалось обновиться: invalid updater binary format");
    EXPECT_EQ(read_file(h.base.data_file("open-after-update")), "0.1.88")
        << "written before the install step, left for the next start";
    // Removed by hand because the check below requires that no marker exists.
    fs::remove(h.base.data_file("open-after-update"));
    expect_install_untouched();

    // A valid, correctly signed archive that lacks the executable. It has to be refused before the
    // folders are switched, or the user would be left without a program.
    offer(TarBuilder().file("README", "no program here").gzip());
    expect_failed_with(h.call("updates_install"),
                       "Не удалось обновиться: the package holds no zuvelo-launcher");
    fs::remove(h.base.data_file("open-after-update"));
    expect_install_untouched();
}

// No check has run, so there is no release to install. The error kind is Invalid rather than
// Update, and no status event goes out.
TEST_F(UpdateInstall, NothingPendingIsRefusedQuietly) {
    const CommandResult result = h.call("updates_install");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
    EXPECT_EQ(result.error().message, "Новая версия не найдена, проверьте обновления ещё раз");
    EXPECT_TRUE(h.events_named("update-status").empty());
}

TEST_F(UpdateInstall, DownloadPastTheDeadlineIsAbandoned) {
    const std::string package = h.new_package();
    offer(package);
    std::promise<void> arrived;
    std::promise<void> release;
    // A shared future can be copied, as the handler that captures it by value may be.
    auto released = release.get_future().share();
    // Holds the answer back until the test has moved the clock. The promise can be fulfilled once
    // only, so the handler is good for a single request.
    h.server.route("GET", "/pkg.tar.gz", [&, released](const fakes::Request&) {
        arrived.set_value();
        released.wait();
        return fakes::Response::text(200, package, "application/octet-stream");
    });

    // The harness's call would block here and move the clock on its own. Starting the task by hand
    // leaves this thread free to control both clock and server.
    auto entry = h.table.find("updates_install");
    auto ctx = std::make_shared<CommandContext>(
        "updates_install", entry.spec, CallBody{false, JsonValue::object(), {}},
        std::vector<IpcHeader>{}, "main", h.app().states(), h.app().events());
    auto future = boost::asio::co_spawn(h.runtime.executor(), boxed((*entry.task)(*ctx)),
                                        boost::asio::use_future);
    // The clock may move only once the request has reached the server; moved earlier, the time
    // could pass before the download had begun.
    arrived.get_future().wait();
    h.clock().advance(download_deadline);
    // Comes after the clock change, so the answer arrives past the deadline. It is also needed to
    // let the waiting server handler finish.
    release.set_value();

    expect_failed_with(*future.get(), "Загрузка обновления зависла, попробуйте ещё раз");
    expect_install_untouched();
}

// ---- The package itself ----

struct UnpackCase {
    const char* name;
    // A function rather than ready bytes, so each archive is built when its case runs and not
    // while the table is registered.
    std::function<std::string()> package;
    const char* error;  // nullptr: unpacks
};

class UnpackTable : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackTable, RefusesWhatLeavesTheFolder) {
    const UnpackCase& c = GetParam();
    TempDir dir;
    // One level below the temporary folder, so an entry named "../escape" would land in `dir`,
    // where the checks at the end look for it.
    const fs::path target = dir.path() / "staged";
    fs::create_directories(target);
    // The limit applies to unpacked bytes. The too_big case holds 2 MiB of one letter, which gzip
    // shrinks to far less than this 1 MiB limit.
    auto unpacked = unpack_update_package(c.package(), target, 1 << 20);
    if (c.error == nullptr) {
        EXPECT_TRUE(unpacked.ok()) << unpacked.error();
    } else {
        ASSERT_FALSE(unpacked.ok());
        EXPECT_EQ(unpacked.error(), c.error);
    }
    // Checked for refused packages too: an error is not enough if the file was written before it
    // was returned.
    EXPECT_FALSE(fs::exists(dir.path() / "escape"));
    EXPECT_FALSE(fs::exists(dir.path() / "escape-link"));
}

constexpr const char* outside = "the package names a path outside its folder";
constexpr const char* bad_link = "the package holds a link leading outside its folder";

// Some cases look harmless as text. "a/../../escape" enters one folder and leaves two, so it ends
// above the target. In link_through_link, "d/../x" seems to stay inside, but `d` points to the
// target folder itself, so ".." from there leads out. In write_through_link the file must not be
// written by way of the link `d`.
INSTANTIATE_TEST_SUITE_P(
    Updates, UnpackTable,
    ::testing::Values(
        UnpackCase{"plain",
                   [] {
                       // Harmless oddities that have to be accepted: a "./" prefix, a folder
                       // without an entry of its own, and a link containing ".." that still ends
                       // inside, since "../bin/run" seen from lib is bin/run.
                       return TarBuilder()
                           .dir("./")
                           .file("./bin/run", "x", 0755)
                           .symlink("lib/a", "../bin/run")
                           .gzip();
                   },
                   nullptr},
        UnpackCase{"dot_dot", [] { return TarBuilder().file("../escape", "x").gzip(); }, outside},
        UnpackCase{"inner_dot_dot", [] { return TarBuilder().file("a/../../escape", "x").gzip(); },
                   outside},
        UnpackCase{"absolute", [] { return TarBuilder().file("/tmp/escape", "x").gzip(); },
                   outside},
        UnpackCase{"link_out", [] { return TarBuilder().symlink("escape-link", "../x").gzip(); },
                   bad_link},
        UnpackCase{"absolute_link", [] { return TarBuilder().symlink("l", "/etc/passwd").gzip(); },
                   bad_link},
        UnpackCase{"link_through_link",
                   [] { return TarBuilder().symlink("d", ".").symlink("e", "d/../x").gzip(); },
                   bad_link},
        UnpackCase{"write_through_link",
                   [] { return TarBuilder().symlink("d", "sub").file("d/f", "x").gzip(); },
                   "a link of the package could not be made"},
        UnpackCase{"char_device",
                   [] { return TarBuilder().entry("tty", '3', "", 0644, "").gzip(); },
                   "the package holds a device file or a pipe"},
        UnpackCase{"fifo", [] { return TarBuilder().entry("p", '6', "", 0644, "").gzip(); },
                   "the package holds a device file or a pipe"},
        UnpackCase{"not_gzip", [] { return std::string("MZ\x90"); },
                   "invalid updater binary format"},
        UnpackCase{"cut_short",
                   [] {
                       std::string z = TarBuilder().file("f", std::string(5000, 'a')).gzip();
                       // The first half keeps the gzip header, so the data is recognised as gzip
                       // and fails later, while unpacking. That is why its message differs from
                       // the not_gzip case.
                       return z.substr(0, z.size() / 2);
                   },
                   "the package is not a valid gzip file"},
        UnpackCase{"too_big",
                   [] { return TarBuilder().file("f", std::string(2 << 20, 'a')).gzip(); },
                   "the package unpacks to more than the size limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateFolders, SwitchPutsTheOldFolderBackOnFailure) {
    TempDir dir;
    const fs::path install = dir.path() / "app";
    write_file(install / "program", "old");
    // The new folder does not exist, so the switch cannot be completed. Afterwards the old program
    // has to be at its usual path, with nothing left under the aside name.
    auto switched = switch_install_folder(install, dir.path() / "missing", dir.path() / "aside");
    ASSERT_FALSE(switched.ok());
    EXPECT_EQ(read_file(install / "program"), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "aside"));
}

TEST(UpdateFolders, PurgeRemovesOnlyOldLeftovers) {
    TempDir dir;
    const auto folder = [&](const std::string& name) {
        // The inner folder makes each one non-empty, so a purge has to delete recursively.
        fs::create_directories(dir.path() / name / "inside");
    };
    // With 0.1.87 running, only the folders for 0.1.86 and 0.1.87 should go. The newer 0.1.88, the
    // suffixed 0.1.87-beta, the two-part 0.1 and another product's folder have to stay.
    folder("Zuvelo Launcher-0.1.86-updater-abc");
    folder("Zuvelo Launcher-0.1.87-updater-def");
    folder("Zuvelo Launcher-0.1.88-updater-ghi");
    folder("Zuvelo Launcher-0.1.87-beta-updater-jkl");
    folder("Zuvelo Launcher-0.1-updater-mno");
    folder("Other-0.1.80-updater-pqr");
    folder("zuvelo-launcher");
    // The name fits and the version is old, but this is a plain file; only real folders may be
    // purged.
    write_file(dir.path() / "Zuvelo Launcher-0.1.80-updater-file", "a file");
    fs::create_directories(dir.path() / "target");
    // A test that follows links would take this for a folder. Both the link and its target have to
    // survive.
    fs::create_directory_symlink(dir.path() / "target",
                                 dir.path() / "Zuvelo Launcher-0.1.80-updater-link");

    purge_updater_leftovers(dir.path(), "Zuvelo Launcher", "0.1.87");

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // The order is by byte value, so capitals come before lower case and "0.1-" comes before
    // "0.1.80".
    EXPECT_EQ(left,
              (std::vector<std::string>{
                  "Other-0.1.80-updater-pqr", "Zuvelo Launcher-0.1-updater-mno",
                  "Zuvelo Launcher-0.1.80-updater-file", "Zuvelo Launcher-0.1.80-updater-link",
                  "Zuvelo Launcher-0.1.87-beta-updater-jkl", "Zuvelo Launcher-0.1.88-updater-ghi",
                  "target", "zuvelo-launcher"}));
}

TEST(UpdateFolders, PurgeRunsBesideTheProgramFolderAfterThirtySeconds) {
    UpdateHarness h;
    const fs::path old = h.install_parent() / "Zuvelo Launcher-0.1.80-updater-x";
    fs::create_directories(old);
    // Measured on the virtual clock, so the pause is checked without the test really waiting for
    // it.
    const auto started = h.clock().steady_now();
    // Gets only the application; the folder to clean follows from the updater options the harness
    // has set.
    h.run(purge_updater_leftovers_after_pause(h.app()));
    EXPECT_GE(h.clock().steady_now() - started, purge_pause);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(h.install_dir() / "zuvelo-launcher"));
}

}  // namespace
}  // namespace zl::app::testing

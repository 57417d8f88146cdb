#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/folders.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/tests/cdp_fake.hpp"
#include "desktop/session/tests/cdp_run.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevTools;
using DevReply = FakeDevTools::Reply;

// Sets an environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A stand-in browser: a script that writes its arguments to a file and then does what the
// test asks (write the DevTools port file, exit at once, hang).
class FakeBrowserTest : public ::testing::Test {
  protected:
    fs::path profile() const { return dir_.path() / "profile"; }
    fs::path args_file() const { return dir_.path() / "args.txt"; }

    void write_browser(const std::string& then) {
        const fs::path script = dir_.path() / "browser.sh";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "printf '%s\\n' \"$@\" > '" << args_file().string() << "'\n"
            << "for a; do case \"$a\" in --user-data-dir=*) dir=\"${a#--user-data-dir=}\";; "
               "esac; done\n"
            << then << "\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        browser_.emplace("ZUVELO_BROWSER", script.string());
    }
    void write_port_then_wait() {
        write_browser("printf '" + std::to_string(fake_.port()) + "\\n" + fake_.path() +
                      "\\n' > \"$dir/DevToolsActivePort\"\nexec sleep 30");
    }
    std::vector<std::string> spawned_args() const {
        std::ifstream in(args_file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testing::TempDir dir_;
    FakeDevTools fake_;
    std::optional<ScopedEnv> browser_;
    ScopedEnv flags_{"ZUVELO_BROWSER_FLAGS", ""};
};

TEST_F(FakeBrowserTest, StartsWithTheFlagsInOrderAndClosesTheBrowser) {
    write_port_then_wait();
    ScopedEnv flags("ZUVELO_BROWSER_FLAGS", " --headless=new  --mute-audio ");
    // A port file left by an earlier browser must not be read.
    fs::create_directories(profile());
    std::ofstream(profile() / "DevToolsActivePort") << "1\n/devtools/browser/stale\n";

    testing::RealRun run;
    auto session =
        run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/account/login"));
    ASSERT_TRUE(session.ok()) << session.error().message;
    ASSERT_TRUE(session->process);
    EXPECT_EQ(spawned_args(), (std::vector<std::string>{
                                  "--remote-debugging-port=0",
                                  "--user-data-dir=" + profile().string(),
                                  "--proxy-server=" + browser_proxy_server(),
                                  "--proxy-bypass-list=<-loopback>",
                                  "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--headless=new",
                                  "--mute-audio",
                                  "https://zuvelo.com/account/login",
                              }));
    EXPECT_TRUE(browser_proxy_server().starts_with("127.0.0.1:"));

    const pid_t pid = session->process->pid();
    fake_.on("Browser.close", [pid](const nlohmann::json&) {
        ::kill(pid, SIGTERM);
        return DevReply::close();
    });
    run.run(close_debug_browser(run.runtime, *session));
    EXPECT_TRUE(session->process->exited());
    EXPECT_EQ(fake_.count("Browser.close"), 1u);
}

TEST_F(FakeBrowserTest, BrowserThatQuitsAtOnce) {
    write_browser("exit 0");
    testing::RealRun run;
    auto session = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/"));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error(),
              (core::AppError{core::ErrorKind::Internal,
                              "Браузер закрылся сразу после запуска. Закройте другие окна этого "
                              "браузера и попробуйте ещё раз"}));
}

TEST_F(FakeBrowserTest, SilentBrowserGivesUpAfter25Seconds) {
    write_browser("exec sleep 30");
    testing::VirtualRun run;
    const auto started = run.clock.steady_now();
    auto session = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/"),
                           std::chrono::seconds(1), std::chrono::milliseconds(1));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().message, "Браузер не ответил за 25 секунд, попробуйте ещё раз");
    EXPECT_GE(run.clock.steady_now() - started, browser_start_limit);
}

TEST_F(FakeBrowserTest, ProfileOpenElsewhereIsHandedOrReached) {
    write_port_then_wait();
    fs::create_directories(profile());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // This test process stands in for a browser holding the profile.
    fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()),
                       profile() / "SingletonLock");

    testing::RealRun run;
    auto handed = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/"));
    ASSERT_FALSE(handed.ok());
    EXPECT_EQ(handed.error(), (core::AppError{core::ErrorKind::Handed,
                                              "Окно этого профиля уже открыто без связи с "
                                              "лаунчером"}));
    EXPECT_FALSE(fs::exists(args_file()));

    // The holder is a browser with DevTools: the page opens there as a new tab.
    std::ofstream(profile() / "DevToolsActivePort") << fake_.port_file();
    auto reached = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/x"));
    ASSERT_TRUE(reached.ok()) << reached.error().message;
    EXPECT_FALSE(reached->process);
    EXPECT_EQ(fake_.count("Target.createTarget"), 1u);
    EXPECT_FALSE(fs::exists(args_file()));
}

TEST_F(FakeBrowserTest, MissingOrBrokenBrowserProgram) {
    testing::RealRun run;
    {
        ScopedEnv missing("ZUVELO_BROWSER", (dir_.path() / "nothing").string());
        EXPECT_FALSE(find_browser().has_value());
        auto session = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/"));
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().message,
                  "Не нашёл Chrome, Edge или Яндекс Браузер. Установите любой из них");
    }
    // Executable but no program the system can run.
    const fs::path junk = dir_.path() / "junk";
    std::ofstream(junk) << "not a program";
    ::chmod(junk.c_str(), 0755);
    ScopedEnv broken("ZUVELO_BROWSER", junk.string());
    auto session = run.run(open_debug_session(run.runtime, profile(), "https://zuvelo.com/"));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().kind, core::ErrorKind::Internal);
    EXPECT_TRUE(session.error().message.starts_with("Браузер не запустился: "))
        << session.error().message;
}

// ---- Profile folders ----

TEST(LoginBrowserProfileTest, ClearingKeepsTheFolderAndNeverFollowsLinks) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "LoginProfile";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(folder / "Default" / "Cache");
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    std::ofstream(folder / "Default" / "Cookies") << "secret";
    std::ofstream(folder / "Local State") << "{}";
    fs::create_directory_symlink(outside, folder / "linked-dir");
    fs::create_symlink("host-1", folder / "SingletonLock");

    clear_login_profile(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A missing folder is left missing.
    clear_login_profile(dir.path() / "absent");
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(LoginBrowserProfileTest, ProfileFoldersLiveInTheLocalFolder) {
    testing::TempDir dir;
    core::VirtualClock clock;
    AppContext app(clock, core::Folders::under(dir.path()));
    auto login = login_profile_dir(app);
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(*login, app.folders().local / "LoginProfile");
    auto account = account_profile_dir(app, 77);
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(*account, app.folders().local / "browser-profiles" / "77");

    AppContext lost(clock, core::Folders{});
    EXPECT_FALSE(login_profile_dir(lost).ok());
}

TEST(LoginBrowserProfileTest, RemovesAProfileFolderInTheBackground) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "FragmentLogin";
    fs::create_directories(folder / "Default");
    std::ofstream(folder / "Default" / "Cookies") << "x";
    testing::VirtualRun run;
    remove_profile_folder(run.runtime, folder);
    for (int i = 0; i < 200 && fs::exists(folder); ++i) {
        run.clock.wait_for_waiters(1, std::chrono::milliseconds(10));
        run.clock.advance(std::chrono::milliseconds(500));
    }
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace zl::app

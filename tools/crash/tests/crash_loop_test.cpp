// Crash consistency of every data file: the writer is killed at random moments and each
// file must then be missing, the old record or the new one, never a partial text, and its
// loader must take it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/data_files.hpp"
#include "tools/crash/data_writers.hpp"

namespace zl::crash {
namespace {

namespace fs = std::filesystem;

// A folder of the test; in memory when the machine has one, since a killed process loses
// nothing the kernel already holds and the flushes then cost nothing.
class Folder {
  public:
    Folder() {
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
        std::string pattern = (base / "zuvelo-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path data() const { return root_ / "data"; }
    // Beside the data folder, as the writer process puts it.
    fs::path local() const { return root_ / "local"; }

  private:
    fs::path root_;
};

struct Write {
    std::size_t file = 0;
    std::uint64_t round = 0;
};

// One writer, started at `first_round` and killed after it reported `reports` writes.
// Returns the writes it reported, in order; a failed write fails the test.
std::vector<Write> run_and_kill(const fs::path& data, std::uint64_t first_round,
                                std::size_t reports) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::_exit(write_rounds(data, first_round, pipe_fds[1]));
    }
    ::close(pipe_fds[1]);
    std::string seen;
    auto count_lines = [&] {
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n'));
    };
    char buffer[4096];
    while (count_lines() < reports) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);

    std::vector<Write> writes;
    std::istringstream lines(seen.substr(0, seen.rfind('\n') + 1));
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_FALSE(line.starts_with("failed")) << line;
        std::istringstream fields(line);
        Write write;
        fields >> write.file >> write.round;
        writes.push_back(write);
    }
    return writes;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string describe(const Found& found) {
    switch (found.state) {
        case Found::State::Missing:
            return "missing";
        case Found::State::Read:
            return "round " + std::to_string(found.round);
        case Found::State::Unusable:
            return "unusable: " + found.reason;
    }
    return {};
}

// ZUVELO_CRASH_KILLS lowers the count where a fork costs much more (the sanitized build).
int kill_count() {
    const char* text = std::getenv("ZUVELO_CRASH_KILLS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 2000;
}

TEST(CrashLoop, EveryFileIsMissingOldOrNewAfterEachKill) {
    const int kills = kill_count();
    Folder folder;
    core::VirtualClock clock;
    app::AppContext app(clock, core::Folders{folder.data(), folder.local()});
    prepare_writers(app);
    const auto& files = data_files();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> reports(0, files.size() * 3);

    // The round each file holds as far as the test knows; none: missing.
    std::vector<std::optional<std::uint64_t>> held(files.size());
    std::uint64_t next_round = 1;
    for (int kill = 0; kill < kills; ++kill) {
        const std::vector<Write> writes = run_and_kill(folder.data(), next_round, reports(random));
        ASSERT_FALSE(HasFailure());
        for (const Write& write : writes) held[write.file] = write.round;
        // The write after the last reported one may have finished unreported.
        Write pending{0, next_round};
        if (!writes.empty()) {
            pending = writes.back();
            pending.file = (pending.file + 1) % files.size();
            if (pending.file == 0) ++pending.round;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Found found = files[i].read(app);
            const bool old_one = held[i]
                                     ? found.state == Found::State::Read && found.round == *held[i]
                                     : found.state == Found::State::Missing;
            const bool new_one = i == pending.file && found.state == Found::State::Read &&
                                 found.round == pending.round;
            ASSERT_TRUE(old_one || new_one)
                << "kill " << kill << ": " << files[i].name << " is " << describe(found)
                << ", expected "
                << (held[i] ? "round " + std::to_string(*held[i]) : std::string("missing"))
                << (i == pending.file ? " or round " + std::to_string(pending.round) : "");
            if (new_one) held[i] = pending.round;
        }
        next_round = pending.round + 1;
    }
    for (const fs::path& place : {folder.data(), folder.local()}) {
        if (!fs::exists(place)) continue;
        for (const auto& entry : fs::directory_iterator(place)) {
            EXPECT_EQ(entry.path().filename().string().find(".bad"), std::string::npos)
                << "a loader set " << entry.path().filename() << " aside";
        }
    }
}

TEST(CrashLoop, EveryWriterReplacesItsFileWholeAndALeftoverTwinBlocksNothing) {
    Folder folder;
    core::VirtualClock clock;
    app::AppContext app(clock, core::Folders{folder.data(), folder.local()});
    prepare_writers(app);
    for (const DataFile& file : data_files()) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(file.write(app, 1).ok());
        const fs::path path = (file.local ? folder.local() : folder.data()) / file.name;
        // A crash between a twin's write and its rename leaves a partial twin behind.
        std::ofstream(core::temp_twin(path), std::ios::binary) << "{\"partial";
        // A second name for the first record: a writer that edits the file in place
        // changes what it shows too, one that replaces the file leaves it alone.
        const fs::path second_name = path.string() + ".first";
        fs::create_hard_link(path, second_name);
        const std::string first_text = read_text(second_name);

        ASSERT_TRUE(file.write(app, 2).ok());
        EXPECT_EQ(read_text(second_name), first_text) << "the file was written in place";
        EXPECT_EQ(describe(file.read(app)), "round 2");
        EXPECT_FALSE(fs::exists(core::temp_twin(path)));
        fs::remove(second_name);
    }
}

}  // namespace
}  // namespace zl::crash

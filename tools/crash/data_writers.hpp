// Every data file of the program, written through the program's own writer and read back
// through its own loader, with a round number inside, for the crash loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::crash {

// What a loader found in a file.
struct Found {
    enum class State { Missing, Read, Unusable };
    State state = State::Missing;
    std::uint64_t round = 0;
    std::string reason;  // when unusable
};

struct DataFile {
    std::string name;  // the file's name in its folder
    // Replaces the file with a whole record of this round (a few kilobytes, so a crash
    // has time to land inside a write).
    std::function<core::Result<void>(app::AppContext&, std::uint64_t round)> write;
    std::function<Found(app::AppContext&)> read;
    // Kept in the computer's own folder rather than the data folder.
    bool local = false;
};

// Fixes the process-wide paths the writers need (the roster's) for this data folder.
void prepare_writers(app::AppContext& app);
const std::vector<DataFile>& data_files();

// Writes every file in turn, round after round from `first_round`, and after each write
// puts "<file index> <round>\n" on `report_fd`. Stops at the first failed write, with
// "failed <file index> <message>\n"; returns only then (or after `rounds` rounds).
int write_rounds(const std::filesystem::path& data_folder, std::uint64_t first_round, int report_fd,
                 std::optional<std::uint64_t> rounds = std::nullopt);

}  // namespace zl::crash

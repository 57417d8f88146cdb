/*
 * Gives the event tests a listener that records deliveries, and gives file tests a throwaway
 * folder with helpers to read and write whole files. The listener guards its list with a mutex and
 * hands out copies, so a test can inspect it while another thread delivers. The folder lives
 * exactly as long as its TempDir object.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/context/events.hpp"

namespace zl::app::testing {

// What one window received: event names and compact payload texts.
class RecordingListener final : public EventListener {
  public:
    struct Received {
        std::string name;
        std::string payload;
    };

    void deliver(std::string_view name, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        // The name arrives as a view, so it is copied to outlive the call.
        received_.push_back({std::string(name), payload_json});
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // received() takes the lock itself; holding the mutex here as well would deadlock, as it
        // is not recursive.
        for (const auto& r : received()) out.push_back(r.name);
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "zl-shell-";
        if (info != nullptr) name += std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            // Names of parameterised tests contain slashes, which would otherwise turn into nested
            // folders.
            if (c == '/') c = '_';
        }
        static std::atomic<int> counter{0};
        // The process id keeps parallel test programs apart and the counter keeps two folders of
        // one test apart: the second one in process 4711 ends in "-4711-2".
        path_ = std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Process ids are reused, so a folder left by a killed run may already bear this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file can be
    // read back at once.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace zl::app::testing

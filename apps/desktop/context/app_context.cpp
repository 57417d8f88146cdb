/*
 * Collects bad-file reports under a mutex and hands them over in one locked step that also empties
 * the list, so each report is taken once.
 */
#include "desktop/context/app_context.hpp"

namespace zl::app {

AppContext::AppContext(core::Clock& clock, core::Folders folders)
    : clock_(clock), folders_(std::move(folders)) {}

void AppContext::hold_bad_file_report(std::string text) {
    std::lock_guard lock(held_mutex_);
    held_bad_files_.push_back(std::move(text));
}

std::vector<std::string> AppContext::take_bad_file_reports() {
    std::lock_guard lock(held_mutex_);
    return std::exchange(held_bad_files_, {});
}

}  // namespace zl::app

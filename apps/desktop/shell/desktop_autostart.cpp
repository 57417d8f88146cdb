/*
 * Implements the settings' autostart switch on top of the platform's XDG functions, keeping the
 * folders and the program path that each call needs.
 */
#include "desktop/shell/desktop_autostart.hpp"

#include "desktop/context/app_info.hpp"

namespace zl::app {

namespace {

class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(platform::XdgDirs dirs, std::filesystem::path executable)
        : dirs_(std::move(dirs)), executable_(std::move(executable)) {}

    core::Result<bool> is_enabled() override {
        // An empty configuration folder is reported as an error, so that it is not mistaken for a
        // switched-off entry.
        if (dirs_.config_home.empty()) return core::make_internal_error_from_str("unknown path");
        return platform::is_autostart_enabled(dirs_);
    }
    core::Result<void> enable() override {
        // Without a path the entry would have nothing to start, so none is written.
        if (executable_.empty()) {
            return core::make_internal_error_from_str("the program's own path is unknown");
        }
        return platform::enable_autostart(dirs_, product_name(), executable_);
    }
    core::Result<void> disable() override { return platform::disable_autostart(dirs_); }

  private:
    platform::XdgDirs dirs_;
    std::filesystem::path executable_;
};

}  // namespace

std::shared_ptr<Autostart> make_desktop_autostart(platform::XdgDirs dirs,
                                                  std::filesystem::path executable) {
    // Callers see only the `Autostart` interface; the concrete class stays private to this file.
    return std::make_shared<XdgAutostart>(std::move(dirs), std::move(executable));
}

}  // namespace zl::app

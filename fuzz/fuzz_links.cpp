// Team-invitation codes in pasted text and the clipboard, launch arguments and the deep
// links among them. The input's NUL-separated pieces are the launch arguments.
// Whatever is found is a code in its shown form, which reads back to itself.
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/shell/deeplink.hpp"
#include "desktop/startup/startup.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

// Finding no code is a valid outcome. A code that is found has 4 * 4 characters and 3 hyphens, 19
// in all, with the hyphens at indexes 4, 9 and 14.
void check_code(const std::optional<std::string>& code) {
    if (!code) return;
    ZL_FUZZ_CHECK(code->size() == 19, "a code is four groups of four");
    for (std::size_t i = 0; i < code->size(); ++i) {
        const char c = (*code)[i];
        if (i % 5 == 4) {
            ZL_FUZZ_CHECK(c == '-', "groups are joined by hyphens");
        } else {
            ZL_FUZZ_CHECK(app::invite_alphabet.find(c) != std::string_view::npos,
                          "a code holds only its alphabet");
        }
    }
    // Both sides are optionals, so a shown code that the parser refuses fails here just like one
    // that it changes.
    ZL_FUZZ_CHECK(app::parse_invite_code(*code) == code, "a shown code reads back");
}

// Made once and reused for every input, and never deleted. The clock is declared first so that it
// exists before the context is built from it. DeepLinkState must be registered here because the
// entry point fetches it after each link is handled.
app::AppContext& context() {
    static core::VirtualClock clock;
    static app::AppContext* app = [] {
        auto* made = new app::AppContext(clock, core::Folders{});
        made->states().manage(std::make_shared<app::DeepLinkState>());
        return made;
    }();
    return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_code(app::parse_invite_code(text));
    check_code(app::invite_from_clipboard_text(std::string(text)));

    // The first argument stands for the program's own name, as in a real launch.
    std::vector<std::string> args{"zuvelo-launcher"};
    std::size_t start = 0;
    // The bound includes the end of the text, so a trailing NUL yields a last empty argument and
    // an empty input yields one empty argument.
    while (start <= text.size()) {
        const auto end = text.find('\0', start);
        args.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (auto options = app::parse_launch_args(args); options.ok()) {
        ZL_FUZZ_CHECK(options.value().args == args, "every argument is kept for the links");
        ZL_FUZZ_CHECK(!options.value().port || *options.value().port != 0, "a port is a port");
    }
    // Links are handled even when the launch arguments were refused, since both readers take the
    // same raw list.
    app::AppContext& app = context();
    app::handle_deep_link(app, args);
    check_code(app.states().get<app::DeepLinkState>()->take());
    return 0;
}

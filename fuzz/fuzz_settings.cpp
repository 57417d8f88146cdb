// "settings.json" and the server's copy: read, validate, write, read again. A tree the
// validation accepted is written so that it reads back equal and passes again unchanged,
// in each of the three written forms.
#include <string>

#include "autopilot/settings.hpp"
#include "autopilot/validate_settings.hpp"
#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"

// The input goes through the text reader and then the validation, and either may refuse it, which
// ends the run normally. The tree that comes out of the validation is the reference for the rest:
// it is written as pretty text, compact text and a JSON value, each is read by its own reader, and
// each result is compared with that tree. Last, the tree is validated a second time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zl;
    const std::string_view text = fuzz::as_text(data, size);

    auto parsed = autopilot::parse_settings_json(text);
    if (auto value = core::parse_json_strict(text); value.ok()) {
        const auto by_value = autopilot::read_settings_from_value_ref(value.value());
        // The check runs one way: text the file's reader takes must be taken as a parsed value
        // too, while a value accepted where the file's reader refused passes.
        ZL_FUZZ_CHECK(!parsed.ok() || by_value.ok(), "the file's reader and the command's agree");
    }
    if (!parsed.ok()) return 0;

    // The parsed tree is moved into the validation, so from here on only the validated one may be
    // used.
    auto validated = autopilot::validate_settings(std::move(parsed).value());
    if (!validated.ok()) {
        ZL_FUZZ_CHECK(!validated.error().message.empty(), "a refusal names the rule");
        return 0;
    }
    const autopilot::Settings& tree = validated.value();
    const std::string pretty = autopilot::write_settings_pretty(tree);

    auto reread = autopilot::parse_settings_json(pretty);
    ZL_FUZZ_CHECK(reread.ok(), "the written file reads back");
    ZL_FUZZ_CHECK(autopilot::settings_equal(reread.value(), tree), "the file keeps the tree");
    auto compact = autopilot::read_settings_from_text(autopilot::write_settings_compact(tree));
    ZL_FUZZ_CHECK(compact.ok() && autopilot::settings_equal(compact.value(), tree),
                  "the event payload keeps the tree");
    // This form passes from writer to reader as a JSON value, with no text in between.
    auto uploaded = autopilot::read_settings_from_value(autopilot::write_settings_value(tree));
    ZL_FUZZ_CHECK(uploaded.ok() && autopilot::settings_equal(uploaded.value(), tree),
                  "the server's copy keeps the tree");

    // A clone is validated, so the reference tree stays intact for the comparison below. A rule
    // that changed a value again on each pass would be caught here.
    auto again = autopilot::validate_settings(autopilot::settings_clone(tree));
    ZL_FUZZ_CHECK(again.ok(), "a normalised tree passes again");
    ZL_FUZZ_CHECK(autopilot::settings_equal(again.value(), tree),
                  "normalising twice changes nothing");
    return 0;
}

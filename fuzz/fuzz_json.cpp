// The strict JSON reader and the writers: what the reader accepts the lenient parser
// accepts too, and what the writers make of it reads back to the same value.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/float_format.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

// The writers put null for a number that is not finite (a literal too large for a
// double reads as infinity); everything else must come back exactly, floats included.
nlohmann::json as_written(nlohmann::json value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return nullptr;
    if (value.is_structured()) {
        for (auto& member : value) member = as_written(std::move(member));
    }
    return value;
}

bool same(const nlohmann::json& read_back, const nlohmann::json& value) {
    return read_back == as_written(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    const auto strict = core::parse_json_strict(text);
    const auto ordered = core::parse_json_strict_ordered(text);
    ZL_FUZZ_CHECK(strict.ok() == ordered.ok(), "both strict readers agree");
    if (!strict.ok()) {
        ZL_FUZZ_CHECK(!strict.error().message().empty(), "a refusal says why");
        return 0;
    }
    ZL_FUZZ_CHECK(core::is_valid_utf8(text), "accepted text is UTF-8");
    ZL_FUZZ_CHECK(nlohmann::json::accept(text), "the strict reader accepts only JSON");

    const nlohmann::json& value = strict.value();
    for (const std::string& written :
         {core::dump_json_compact(value), core::dump_json_pretty(value),
          core::dump_json_compact(ordered.value())}) {
        const auto again = core::parse_json_strict(written);
        ZL_FUZZ_CHECK(again.ok(), "written JSON reads back");
        ZL_FUZZ_CHECK(same(again.value(), value), "written JSON keeps the value");
        ZL_FUZZ_CHECK(core::is_valid_utf8(written), "written JSON is UTF-8");
    }

    // The float formatter reads back to the same double.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const std::string formatted = core::format_f64(number);
        if (std::isfinite(number)) {
            ZL_FUZZ_CHECK(std::strtod(formatted.c_str(), nullptr) == number,
                          "format_f64 round-trips");
        } else {
            ZL_FUZZ_CHECK(formatted == "null", "a number that is not finite is null");
        }
    }
    return 0;
}

/*
 * Reads and writes the list of delivery jobs as JSON text and matches single status names. The
 * specialisations in zl::core tie each Job member to its key and each status to its name, and the
 * functions below them pass those tables to the generic record reader and writer. The
 * specialisations stand first because a template specialisation has to be declared before its
 * first use. The coin names used by `currency` and `needUnit` come from
 * telegram_settings_json.hpp.
 */
#include "autopilot/telegram_jobs.hpp"

#include <tuple>

#include "autopilot/product_json.hpp"
#include "autopilot/telegram_settings_json.hpp"
#include "core/json_object_record.hpp"

namespace zl::core {

template <>
struct JsonEnum<autopilot::JobStatus> {
    // Listed in the order of the JobStatus enumerators, Waiting to Funds, so a new status needs
    // its name at the same position and a larger array size. Stored lists hold these strings.
    static constexpr std::array<std::string_view, 8> names{"waiting",   "confirming",  "delivering",
                                                           "delivered", "unconfirmed", "refunded",
                                                           "failed",    "funds"};
};

// A status is a JSON string only: the {"name": null} form other enumerations take is
// refused, like every other value that is not a string.
template <>
struct JsonCodec<autopilot::JobStatus> {
    using E = autopilot::JobStatus;
    // `out` is written after both checks have passed, so a refused status leaves it as it was.
    static bool read_text(JsonReader& r, E& out) {
        std::string_view name;
        if (!r.read_str(name)) return false;
        const auto status = json_enum_from_name<E>(name);
        if (!status) return r.fail(json_unknown_variant_text(name, JsonEnum<E>::names));
        out = *status;
        return true;
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, E& out) {
        // Checked first because get_ref to a string throws on a value of another type.
        if (!v.is_string()) return cx.invalid_type(v, "a string");
        const auto status = json_enum_from_name<E>(v.get_ref<const std::string&>());
        if (!status) {
            return cx.fail(
                json_unknown_variant_text(v.get_ref<const std::string&>(), JsonEnum<E>::names));
        }
        out = *status;
        return true;
    }
    static void write_text(JsonTextWriter& w, E v) { w.string(json_enum_name(v)); }
    static nlohmann::json to_value(E v) { return std::string(json_enum_name(v)); }
};

template <>
struct JsonRecord<autopilot::Job> {
    using T = autopilot::Job;
    static constexpr std::string_view expecting = "struct Job";
    // The keys are independent of the member names: renaming a member leaves stored lists
    // readable, while changing a string here does not. Keys are written in this order.
    static constexpr auto fields = std::tuple{
        required_field("orderId", &T::order_id),
        required_field("buyer", &T::buyer),
        required_field("buyerId", &T::buyer_id),
        required_field("title", &T::title),
        required_field("product", &T::product),
        field("pack", &T::pack),
        field("username", &T::username),
        field("recipient", &T::recipient),
        field("confirmed", &T::confirmed),
        required_field("status", &T::status),
        field("note", &T::note),
        field("paidTon", &T::paid_ton),
        required_field("test", &T::test),
        required_field("createdAt", &T::created_at),
        field("restartedAt", &T::restarted_at),
        required_field("updatedAt", &T::updated_at),
        required_field("seen", &T::seen),
        field("ready", &T::ready),
        field("needTon", &T::need_ton),
        field("currency", &T::currency),
        field("needUnit", &T::need_unit),
        field("fundsAt", &T::funds_at),
        field("fundsTold", &T::funds_told),
    };
    // A job as its member initialisers leave it, for instance with `ready` true and both coins
    // Ton.
    static T defaults() { return T{}; }
};

// A job is an object only.
template <>
struct JsonCodec<autopilot::Job> : JsonObjectRecordCodec<autopilot::Job> {};

}  // namespace zl::core

namespace zl::autopilot {

core::JsonResult<JobStatus> match_job_status(std::string_view name) {
    // "funds" gives JobStatus::Funds; "Funds" matches nothing and falls through to the error.
    if (const auto status = core::json_enum_from_name<JobStatus>(name)) return *status;
    return core::JsonError{core::json_unknown_variant_text(name, core::JsonEnum<JobStatus>::names)};
}

core::JsonResult<std::vector<Job>> read_job_list(std::string_view text) {
    return core::read_record_text<std::vector<Job>>(text);
}

std::string write_job_list(const std::vector<Job>& jobs) {
    return core::write_record_compact(jobs);
}

}  // namespace zl::autopilot

// The answers of the outside services the program checks keys against: the rental
// supplier's balance, the SMM panel's answers and catalogue, the top-up and goods
// suppliers' answers and the translation service. The input is the answer's body; its
// first byte also picks the status. Every answer ends as a value or a sentence for the
// seller, and a secret the supplier echoes is masked out of that sentence.
#include <cmath>
#include <string>
#include <variant>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "suppliers/goods.hpp"
#include "suppliers/panel.hpp"
#include "suppliers/rental.hpp"
#include "suppliers/supplier_http.hpp"
#include "suppliers/topup.hpp"
#include "translator/service.hpp"

namespace {

using namespace zl;

void rental(std::uint16_t status, std::string_view body) {
    const auto balance = suppliers::read_rent_balance(status, body);
    if (balance.ok()) {
        ZL_FUZZ_CHECK(core::parse_json_strict(core::write_record_compact(balance.value())).ok(),
                      "a balance is written as JSON");
    } else {
        // The seller's sentence is made from the code or the message.
        ZL_FUZZ_CHECK(!balance.error().message.empty() || !balance.error().code.empty(),
                      "a refused balance says why");
    }
}

void panel(std::uint16_t status, std::string_view body) {
    const auto answer = suppliers::read_panel_answer(status, body);
    if (!answer.ok()) {
        // Blank would leave the seller "Twiboost: " and nothing after it.
        ZL_FUZZ_CHECK(!core::trim(answer.error().message).empty(), "a panel failure says why");
        (void)suppliers::describe_twiboost_error(answer.error());
        return;
    }
    const nlohmann::json& value = answer.value();
    (void)suppliers::read_json_amount(suppliers::panel_member(value, "balance"));
    (void)suppliers::read_json_text(suppliers::panel_member(value, "currency"));
    const auto services = value.is_array() ? value : nlohmann::json::array({value});
    for (const auto& element : services) {
        const auto service = suppliers::map_panel_service(element);
        if (!service) continue;
        ZL_FUZZ_CHECK(service->min >= 1, "a pack is at least one");
        ZL_FUZZ_CHECK(std::isfinite(service->rate), "a rate is a number");
        // The catalogue goes to the interface as JSON: its texts must stay whole UTF-8.
        ZL_FUZZ_CHECK(core::parse_json_strict(core::write_record_compact(*service)).ok(),
                      "a service is written as JSON");
    }
}

void topup(std::uint16_t status, std::string_view body) {
    const auto answer = suppliers::read_topup_answer(status, body);
    if (!answer.ok()) {
        ZL_FUZZ_CHECK(!answer.error().message.empty(), "a top-up failure says why");
        return;
    }
    const auto balance = suppliers::read_topup_balance(answer.value());
    if (balance.ok()) {
        ZL_FUZZ_CHECK(std::isfinite(balance.value()), "a top-up balance is a number");
    } else {
        ZL_FUZZ_CHECK(!balance.error().message.empty(), "a missing balance says why");
    }
}

void goods(std::uint16_t status, std::string_view body) {
    const auto answer = suppliers::read_fox_answer(status, body);
    if (!answer.ok()) {
        ZL_FUZZ_CHECK(!answer.error().message.empty(), "a goods failure says why");
    } else {
        const auto balance = suppliers::read_fox_balance(answer.value());
        ZL_FUZZ_CHECK(balance.ok() || !balance.error().message.empty(),
                      "a missing balance says why");
    }
    (void)suppliers::read_fox_data(body);
    ZL_FUZZ_CHECK(!suppliers::read_fox_error(status, body).message.empty(),
                  "every failed status has a sentence");
}

void translation(std::uint16_t status, std::string_view body) {
    core::HttpResponse response;
    response.status = status;
    response.headers = {{"content-type", "application/json"}};
    response.body = std::string(body);
    response.url = "https://translate.test/get";
    const auto outcome = translator::read_service_answer(
        core::Result<core::HttpResponse, core::HttpError>(std::move(response)));
    if (const auto* done = std::get_if<translator::Translated>(&outcome)) {
        ZL_FUZZ_CHECK(!core::trim(done->raw).empty(), "a translation is never blank");
    }
    if (const auto* failed = std::get_if<translator::Failed>(&outcome)) {
        ZL_FUZZ_CHECK(!failed->detail.empty(), "a failed translation says why");
    }
}

// The message and the secret: no copy of the secret survives the mask. A secret holding
// the mask's own star may meet a star of the mask; that is no copy of it.
void masking(std::string_view message, std::string_view secret) {
    const auto masked =
        suppliers::mask_supplier_secret(suppliers::SupplierFailure{std::string(message)}, secret);
    if (secret.empty() || secret.find('*') != std::string_view::npos) return;
    ZL_FUZZ_CHECK(masked.message.find(secret) == std::string::npos, "the secret is masked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);
    const auto status = static_cast<std::uint16_t>(size > 0 ? 100 + data[0] * 2 : 200);
    rental(status, body);
    panel(status, body);
    topup(status, body);
    goods(status, body);
    translation(status, body);
    // A body whose first byte picks 200 is the common case; give it every time too.
    rental(200, body);
    panel(200, body);
    topup(200, body);
    goods(200, body);
    translation(200, body);
    const auto parts = fuzz::split_parts(body, 2);
    masking(parts[0], parts[1]);
    return 0;
}

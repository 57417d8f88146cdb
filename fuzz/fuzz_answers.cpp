// Every reader of a JSON answer: the marketplace's AJAX endpoints, the program's server
// (journal lines, notices, command errors, IP reports) and the records the interface
// sends inside commands. The input is the answer's body; its first byte also picks the
// status of the answer for the client's classifier.
#include <string>

#include "autopilot/product.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/notices.hpp"
#include "egress/ip_report.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/chats.hpp"
#include "zuvelo/classify.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/raise.hpp"
#include "zuvelo/save.hpp"
#include "zuvelo/withdraw.hpp"

namespace {

using namespace zl;

// Feeds one input to many readers in two forms: as raw text, and, when it parses as strict JSON,
// as a value handed to the marketplace and server readers. Most results are discarded, since those
// calls only have to return without crashing or letting an exception out. Journal entries and
// notices are held to more: what was read must also survive being written again.
void json_readers(const nlohmann::json& answer) {
    (void)market::parse_chat(answer);
    (void)market::read_order_statuses(answer);
    (void)market::read_raise_answer(answer);
    (void)market::read_save_answer(answer);
    (void)market::check_offer_save(answer);
    (void)market::read_calc_answer(answer);
    (void)market::parse_withdraw_answer(answer);
    (void)market::withdraw_error_message(answer);
    (void)market::parse_calc_method(answer);
    (void)market::read_transaction_json(answer);
    (void)market::deserialize_new_lots(answer);
    (void)autopilot::read_product_value(answer);
    // These two readers get each element as well as the whole array, so a list of records
    // exercises them on every record.
    if (answer.is_array()) {
        for (const auto& element : answer) {
            (void)market::parse_calc_method(element);
            (void)market::read_transaction_json(element);
        }
    }
}

void server_readers(const nlohmann::ordered_json& answer) {
    (void)egress::read_inspect(answer);
    (void)app::cloud_command_error(answer);
    // A lone value is wrapped as a list of one, so an object and an array of objects take the same
    // loop; an empty array runs it zero times.
    const auto elements = answer.is_array() ? answer : nlohmann::ordered_json::array({answer});
    for (const auto& element : elements) {
        if (auto entry = app::read_server_journal_entry(element)) {
            // Whatever text the entry took from the input, its compact form must parse under the
            // strict reader.
            ZL_FUZZ_CHECK(core::parse_json_strict(core::write_record_compact(*entry)).ok(),
                          "a journal line is written as JSON");
        }
        if (auto notice = app::read_notice(element)) {
            // Writing and reading again must give an equal notice, so a field lost or altered on
            // the way fails the check.
            const auto again = app::read_notice(core::record_to_ordered(*notice));
            ZL_FUZZ_CHECK(again && *again == *notice, "a notice reads back");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);

    (void)market::read_raw_data(body);
    (void)market::parse_field_visibility(body);
    (void)market::parse_field_rules(body);
    (void)market::read_app_data(body);
    (void)market::parse_golden_key(body);
    (void)market::deserialize_lot_items(body);
    (void)market::deserialize_section_views(body);
    (void)market::deserialize_catalog_section(body);

    core::HttpResponse answer;
    // The byte spreads over even statuses from 100 to 610: '{' is 123 and gives 346, '[' is 91 and
    // gives 282. Empty input has no first byte to read and takes 200.
    answer.status = static_cast<std::uint16_t>(size > 0 ? 100 + data[0] * 2 : 200);
    answer.headers = {{"content-type", "application/json"}};
    // The first byte stays in the body, so a JSON input remains whole and its opening character
    // also sets the status.
    answer.body = std::string(body);
    answer.url = "https://zuvelo.test/lots/raise";
    (void)market::answer_error(answer);
    (void)market::response_label(answer);
    (void)market::classify_response(answer);

    // The body is parsed twice because the two reader groups take different JSON types, the second
    // one keeping the order of object keys.
    if (auto parsed = core::parse_json_strict(body); parsed.ok()) json_readers(parsed.value());
    if (auto parsed = core::parse_json_strict_ordered(body); parsed.ok()) {
        server_readers(parsed.value());
    }
    return 0;
}

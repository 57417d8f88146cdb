/*
 * Fetches a chat's history as JSON and turns it into messages ordered by number. get_chat_history
 * returns the whole answer after a strict JSON parse; parse_chat then takes that value, needs no
 * network, and picks the fields out of each entry's HTML. Faults in the answer's outer shape are
 * errors, while an unusable single entry is skipped so that the others still come through.
 */
#include "zuvelo/chats.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/http_types.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

const html::StaticSelector kMessage{"div.chat-msg-item"};
const html::StaticSelector kAuthor{"a.chat-msg-author-link"};
const html::StaticSelector kText{"div.chat-msg-text"};
const html::StaticSelector kBlocked{"div.chat-message.blocked"};

// An answer for the same node may be reused from the page cache up to this age.
constexpr auto chat_max_age = std::chrono::seconds(20);

// Unsigned values are tested first, so numbers above the signed 64-bit maximum are read without
// loss. Negative numbers, fractions and numbers written as strings give nothing.
std::optional<std::uint64_t> json_u64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// The search resumes behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty: an empty one matches everywhere and the loop would not
// end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// Tags dropped, each br a line break, character references resolved once.
std::string message_text(html::Element element) {
    std::string inner = element.inner_html();
    // Done on the markup before it is parsed again, because the raw text read from the fragment
    // would carry no trace of a br. Three spellings are covered.
    replace_all(inner, "<br>", "\n");
    replace_all(inner, "<br/>", "\n");
    replace_all(inner, "<br />", "\n");
    const auto fragment = html::Document::parse_fragment(inner);
    const std::string raw = html::element_raw_text(fragment.root());
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const auto end = raw.find('\n', start);
        // Works line by line, so that no newline reaches collapse_white_space and the breaks
        // survive: "a<br>b" becomes two lines joined by one newline. A carriage return just before
        // the newline is removed with it.
        std::string_view line = std::string_view(raw).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
        joined += core::collapse_white_space(line);
        if (end == std::string::npos) break;
        joined += '\n';
        start = end + 1;
    }
    return std::string(core::trim(joined));
}

struct RawMessage {
    std::uint64_t id;
    std::uint64_t author;
    std::string html;
};

}  // namespace

core::Task<core::Result<nlohmann::json, MarketError>> get_chat_history(MarketClient client,
                                                                       std::string node) {
    // Captures copies of client and node, so the closure does not refer to this coroutine's frame
    // and `node` is still intact for the cache key below.
    PageCache::Fetch fetch = [client,
                              node]() -> core::Task<core::Result<std::string, MarketError>> {
        auto address = build_market_url(client, "chat/history");
        if (!address) co_return std::move(address).error();
        std::string url =
            *address + "?" +
            core::encode_form({{"node", node}, {"last_message", "999999999999999999"}});
        auto request = start_get_request(client, url);
        if (!request) co_return std::move(request).error();
        request->header("X-Requested-With", "XMLHttpRequest");
        auto checked = co_await send_checked(client, std::move(*request));
        if (!checked) co_return std::move(checked).error();
        co_return checked->text();
    };
    auto loading = client.pages().get_or_fetch("chat:" + node, chat_max_age, std::move(fetch));
    auto body = co_await std::move(loading);
    if (!body) co_return std::move(body).error();
    // The cache holds the text, not the parsed value, so each call parses it anew and its caller
    // owns the resulting JSON.
    auto value = core::parse_json_strict(**body);
    if (!value) co_return MarketError::parse("chat/history ответил не JSON");
    co_return std::move(value).value();
}

core::Result<std::vector<ChatMessage>, MarketError> parse_chat(const nlohmann::json& answer) {
    const auto chat = answer.is_object() ? answer.find("chat") : answer.end();
    // A missing "chat" object is an error, whereas a missing or non-array "messages" below just
    // gives an empty list.
    if (!answer.is_object() || chat == answer.end() || !chat->is_object()) {
        return MarketError::parse("chat/history ответил без chat");
    }
    std::vector<RawMessage> raw;
    if (const auto messages = chat->find("messages");
        messages != chat->end() && messages->is_array()) {
        for (const auto& entry : *messages) {
            if (!entry.is_object()) continue;
            const auto id = entry.find("id");
            const auto html_text = entry.find("html");
            if (id == entry.end() || html_text == entry.end() || !html_text->is_string()) continue;
            const auto number = json_u64(*id);
            if (!number) continue;
            // 0 stands for an author that is missing or not a non-negative integer; the message
            // itself is kept.
            std::uint64_t author = 0;
            if (const auto by = entry.find("author"); by != entry.end()) {
                author = json_u64(*by).value_or(0);
            }
            raw.push_back({*number, author, html_text->get<std::string>()});
        }
    }
    // Entries with equal numbers keep the order of the answer and are not merged.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    std::vector<ChatMessage> out;
    out.reserve(raw.size());
    for (const auto& message : raw) {
        const auto fragment = html::Document::parse_fragment(message.html);
        const auto item = html::select_first(fragment.root(), kMessage);
        // An entry whose HTML has no message block is dropped here, so the result can be shorter
        // than `raw`. A missing author link or text block merely leaves that field at its default.
        if (!item) continue;
        ChatMessage parsed;
        parsed.id = message.id;
        parsed.author = message.author;
        if (const auto link = html::select_first(item, kAuthor)) {
            parsed.author_name = html::element_text(link);
        }
        if (const auto text = html::select_first(item, kText)) parsed.text = message_text(text);
        parsed.blocked = static_cast<bool>(html::select_first(item, kBlocked));
        out.push_back(std::move(parsed));
    }
    return out;
}

}  // namespace zl::market

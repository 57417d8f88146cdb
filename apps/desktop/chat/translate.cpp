/*
 * Turns Russian text into English through an HTTP translation service while keeping within a daily
 * character quota. A translation splits the text, takes each translatable chunk from the in-memory
 * cache or sends it out, and joins the results with the untouched pieces in their original order.
 * The day's usage is loaded and checked before a send, then written to file and memory after a
 * success or a quota refusal. Cache and usage have their own short locks, while the gate is held
 * for a whole translation, network waits included. The service address is read at registration, so
 * that comes before the first translation.
 */
#include "desktop/chat/translate.hpp"

#include <boost/asio/post.hpp>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/data_files.hpp"
#include "core/http_async.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/chat/commands.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "translator/finish.hpp"
#include "translator/service.hpp"
#include "translator/text.hpp"

namespace zl::app {

namespace {

using translator::Usage;

constexpr std::size_t chunk_cache_limit = 3000;
constexpr std::string_view limit_message =
    "Дневной лимит бесплатного перевода на этом компьютере исчерпан. Завтра перевод "
    "заработает снова, а пока английскую версию можно заполнить вручную";

core::AppError limit_error() {
    return core::make_app_error_from_str(core::ErrorKind::Limit, limit_message);
}

// Clears the folder "models" an older build kept in the local folder. Only that name
// inside the program's own folder; a link of that name goes as a link. Runs on the
// blocking pool so the status command never waits for it.
void clear_models_folder(AppContext& app) {
    // With an empty folder the path below would be the relative "models", and the removal would
    // hit whatever directory the process was started in.
    if (app.folders().local.empty()) return;
    // The path is captured by value because the posted job may run after this function has
    // returned.
    auto work = [path = app.folders().local / "models"] {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    };
    if (core::Runtime* runtime = app.runtime()) {
        boost::asio::post(runtime->blocking_pool(), std::move(work));
    } else {
        work();
    }
}

// An unreadable file is set aside with the seller's notice: counting from zero over it
// would lose the day's count and the exhausted mark for good.
Usage read_usage_file(AppContext& app) {
    const auto path = translator_usage_path(app);
    // Without a local folder the count starts from zero and lives in memory for this run.
    if (!path) return {};
    auto loaded =
        core::load_stored_file<Usage>(*path, [](std::string_view text) -> core::Result<Usage> {
            auto usage = translator::read_usage(text);
            if (!usage) return core::make_internal_error_from_str("не разобрать содержимое");
            return std::move(*usage);
        });
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    return loaded.value.value_or(Usage{});
}

// Returns a copy, since another caller may empty the map as soon as the lock is released.
std::optional<std::string> cached(TranslateState& state, const std::string& chunk) {
    std::lock_guard lock(state.cache_mutex);
    const auto found = state.chunk_cache.find(chunk);
    if (found == state.chunk_cache.end()) return std::nullopt;
    return found->second;
}

// At 3000 entries the whole map is emptied before the insert, so the 3001st distinct chunk ends up
// as the only entry.
void remember(TranslateState& state, const std::string& chunk, const std::string& finished) {
    std::lock_guard lock(state.cache_mutex);
    if (state.chunk_cache.size() >= chunk_cache_limit) state.chunk_cache.clear();
    state.chunk_cache[chunk] = finished;
}

// Trailing slashes are cut first, so a base address ending in "/" or "//" still gives a single
// slash before "get". The chunk travels in the query string.
core::HttpRequest translation_request(const TranslateState& state, const std::string& chunk) {
    std::string url = state.service_url;
    while (url.ends_with('/')) url.pop_back();
    url += "/get?" + core::encode_form({{"q", chunk}, {"langpair", "ru|en"}});
    return core::HttpRequest::get(std::move(url));
}

}  // namespace

void set_translate_endpoint_from_env(TranslateState& state) {
    const char* url = std::getenv("ZUVELO_TRANSLATE_URL");
    state.service_url = url && *url ? url : std::string(default_translate_url);
    const char* ca = std::getenv("ZUVELO_CA_FILE");
    state.ca_file = ca ? ca : "";
}

std::optional<std::filesystem::path> translator_usage_path(const AppContext& app) {
    if (app.folders().local.empty()) return std::nullopt;
    return app.folders().local / std::string(translator::usage_file_name);
}

// The lock is held through the first file read, so concurrent first callers read the file once.
// The day is compared on each call: any difference, even a clock set back, gives a zero count with
// the exhausted mark cleared. That reset stays in memory until the next save writes the file.
Usage load_translator_usage(AppContext& app, TranslateState& state) {
    std::lock_guard lock(state.usage_mutex);
    if (!state.usage) {
        clear_models_folder(app);
        state.usage = read_usage_file(app);
    }
    const std::string today = translator::utc_day(app.clock().system_now());
    if (state.usage->day != today) state.usage = Usage{today, 0, false};
    return *state.usage;
}

void save_translator_usage(AppContext& app, TranslateState& state, const Usage& usage) {
    if (const auto path = translator_usage_path(app)) {
        // A count that cannot be written still holds for this run.
        (void)core::replace_file_atomically(*path, translator::write_usage(usage));
    }
    std::lock_guard lock(state.usage_mutex);
    state.usage = usage;
}

translator::QuotaStatus translator_status(AppContext& app, TranslateState& state) {
    return translator::quota_status(load_translator_usage(app, state));
}

Task<core::Result<std::string>> translate_text(AppContext& app,
                                               std::shared_ptr<TranslateState> state,
                                               std::string text) {
    if (core::scalar_count(text) > max_translate_chars) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid,
                                                "Текст слишком длинный для автоперевода");
    }
    // Text without Cyrillic comes back unchanged before the gate, the quota and the runtime are
    // touched.
    if (!translator::has_cyrillic(text)) co_return std::move(text);
    const auto segments = translator::split_for_translation(text);
    core::Runtime* runtime = app.runtime();
    if (runtime == nullptr) co_return core::make_internal_error_from_str("no runtime");

    // Held until the coroutine ends. The usage below is copied, changed after a network wait and
    // written back whole, so two translations at once would overwrite each other's counts.
    auto gate = co_await state->gate.lock();
    std::vector<std::string> results;
    std::optional<core::HttpClient> client;
    for (const auto& segment : segments) {
        if (segment.kind != translator::TextSegment::Kind::Translate) continue;
        const std::string& chunk = segment.text;
        // Looked up before the quota check, so chunks already translated in this run still work
        // once the day's limit is used up.
        if (auto hit = cached(*state, chunk)) {
            results.push_back(std::move(*hit));
            continue;
        }
        Usage usage = load_translator_usage(app, *state);
        const std::uint64_t chars = core::scalar_count(chunk);
        if (!translator::quota_allows(usage, chars)) co_return limit_error();
        // Built at the first cache miss and reused for later chunks; a text found wholly in the
        // cache needs no client.
        if (!client) {
            core::HttpClientOptions options;
            options.timeout = std::chrono::seconds(20);
            options.max_body_bytes = translator::answer_body_limit;
            options.ca_file = state->ca_file;
            auto built = core::HttpClient::build(std::move(options));
            if (!built.ok())
                co_return core::make_internal_error_from_string(
                    core::http_failure_text(built.error()));
            client = std::move(built).value();
        }
        const auto sent =
            co_await core::send_async(*runtime, *client, translation_request(*state, chunk));
        const auto outcome = translator::read_service_answer(sent);
        // The service's own refusal is stored too, so the mark outlives a restart on the same day
        // even if the local count was still below the limit.
        if (std::holds_alternative<translator::QuotaExhausted>(outcome)) {
            translator::mark_quota_exhausted(usage);
            save_translator_usage(app, *state, usage);
            co_return limit_error();
        }
        // A failed chunk is not counted. Chunks finished earlier in this call stay counted and
        // cached, so a retry need not send them again while the cache holds them.
        if (const auto* failed = std::get_if<translator::Failed>(&outcome)) {
            co_return core::make_app_error(core::ErrorKind::Network,
                                           "Сервис перевода не ответил: " + failed->detail);
        }
        translator::count_translated(usage, chars);
        save_translator_usage(app, *state, usage);
        // Both other outcomes have returned above, so the variant holds a Translated here.
        std::string finished =
            translator::finish_translation(chunk, std::get<translator::Translated>(outcome).raw);
        remember(*state, chunk, finished);
        results.push_back(std::move(finished));
    }
    std::string joined;
    // The first loop pushed one result per Translate segment, in order, so a running index is
    // enough. For Translate, Keep, Translate the output is results[0], the kept text, results[1].
    std::size_t next = 0;
    for (const auto& segment : segments) {
        joined +=
            segment.kind == translator::TextSegment::Kind::Keep ? segment.text : results[next++];
    }
    co_return std::move(joined);
}

void register_translator_commands(CommandTable& table, AppContext& app) {
    auto state = app.states().get<TranslateState>();
    if (state && state->service_url.empty()) set_translate_endpoint_from_env(*state);
    // The handlers hold the context by reference, so it must outlive the table; the state is
    // looked up again on each call.
    table.add(decl::translate_text, [&app](CommandContext& ctx) -> Task<core::Result<std::string>> {
        return translate_text(app, app.states().get<TranslateState>(), ctx.text("text"));
    });
    table.add(decl::translator_status,
              [&app](CommandContext&) -> core::Result<translator::QuotaStatus> {
                  return translator_status(app, *app.states().get<TranslateState>());
              });
}

}  // namespace zl::app

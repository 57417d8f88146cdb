#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/async_mutex.hpp"
#include "desktop/bridge/command_table.hpp"
#include "translator/quota.hpp"

namespace zl::app {

class AppContext;

// The translator: the day's count, translated chunks for the whole run, and the gate that
// lets one translation run at a time.
struct TranslateState {
    static constexpr std::string_view state_name = "TranslateState";
    // Empty until the first load of the run.
    std::mutex usage_mutex;
    std::optional<translator::Usage> usage;
    // Chunk as sent -> finished English text; emptied whole when full.
    std::mutex cache_mutex;
    std::unordered_map<std::string, std::string> chunk_cache;
    core::AsyncMutex gate;
    // The service's base address and trusted certificates, set once at registration.
    std::string service_url;
    std::string ca_file;
};

inline constexpr std::string_view default_translate_url = "https://api.mymemory.translated.net";
inline constexpr std::size_t max_translate_chars = 8000;

// ZUVELO_TRANSLATE_URL (else the built-in address) and ZUVELO_CA_FILE, into the state.
void set_translate_endpoint_from_env(TranslateState& state);

// "translator-usage.json" in the local folder; none when that folder is unknown.
std::optional<std::filesystem::path> translator_usage_path(const AppContext& app);
// Today's count (UTC day). The first load of a run reads the file and clears away "models".
translator::Usage load_translator_usage(AppContext& app, TranslateState& state);
// Writes the file (failures ignored) and keeps the count for the run.
void save_translator_usage(AppContext& app, TranslateState& state, const translator::Usage& usage);

// `translator_status`: today's count against the daily limit.
translator::QuotaStatus translator_status(AppContext& app, TranslateState& state);
// `translate_text`: the English version of a Russian text, one translation at a time.
Task<core::Result<std::string>> translate_text(AppContext& app,
                                               std::shared_ptr<TranslateState> state,
                                               std::string text);

// translate_text (task) and translator_status (light); the service is called directly.
void register_translator_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::translator::QuotaStatus> {
    using R = zl::translator::QuotaStatus;
    static constexpr std::string_view expecting = "struct QuotaStatus";
    static constexpr auto fields = std::tuple{
        field("used", &R::used),
        field("limit", &R::limit),
        field("percent", &R::percent),
        field("exhausted", &R::exhausted),
    };
    static R defaults() { return {}; }
};

#pragma once

// The Telegram proxy commands: check a pasted proxy, store it (server, credential entry,
// route, in that order), take over the account's proxy, clear it, show what is stored.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/result.hpp"
#include "core/secret_store.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "egress/tg_check.hpp"
#include "egress/tg_proxy.hpp"

namespace zl::app {

class AppContext;

// Where the check goes besides the server, and the lock of the writing commands.
class TgProxyState {
  public:
    static constexpr std::string_view state_name = "TgProxyState";
    // fragment_url: Fragment's home page; ca_file: a CA bundle replacing the system's.
    TgProxyState(std::string fragment_url, std::string ca_file)
        : fragment_url_(std::move(fragment_url)), ca_file_(std::move(ca_file)) {}
    const std::string& fragment_url() const { return fragment_url_; }
    const std::string& ca_file() const { return ca_file_; }
    // Held by save, take-over and clear from their upload to the route, so the server's
    // copy, the entry and the route always end on the same record.
    core::AsyncMutex& writing() { return writing_; }

  private:
    std::string fragment_url_;
    std::string ca_file_;
    core::AsyncMutex writing_;
};

// The state, made from ZUVELO_FRAGMENT_URL and ZUVELO_CA_FILE at the first use.
std::shared_ptr<TgProxyState> tg_proxy_state(AppContext& app);

inline constexpr std::string_view zuvelo_proxy_missing_text = "Прокси Zuvelo ещё не подключён";
inline constexpr std::string_view zuvelo_proxy_russian_text =
    "У прокси Zuvelo российский IP, а через Россию Telegram работает с перебоями. Для Telegram "
    "нужен отдельный прокси другой страны";
inline constexpr std::string_view zuvelo_proxy_not_socks_text =
    "Прокси Zuvelo не отвечает как SOCKS5 на том же порту. У Proxy6 один порт работает и как "
    "HTTP, и как SOCKS5, а у других продавцов SOCKS5 часто на отдельном порту: вставьте его "
    "вручную";
inline constexpr std::string_view tg_proxy_russian_text =
    "Прокси из России не подходит: Telegram там ограничен";

// Start-up: the route of the stored record, or none (a store failure counts as none).
void load_telegram_proxy(core::SecretStore& store);

// The stored record's url for the TON client, or kind "proxy" when nothing usable is stored.
Task<core::Result<std::string>> require_tg_proxy_url(AppContext& app);

// Owner check, then POST {"value": text or null} to the server.
Task<core::Result<void>> upload_tg_proxy(AppContext& app, std::optional<std::string> text);

// Judges the check, then stores the record: server, entry "tg-proxy", route. The view of
// the new record.
Task<core::Result<egress::TgProxyView>> save_tg_proxy(AppContext& app, egress::ProxyAddress route,
                                                      egress::TgProxyCheck check);

// `tgproxy_check`, `tgproxy_save`, `tgproxy_from_zuvelo`, `tgproxy_clear`, `tgproxy_status`.
void register_tgproxy_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

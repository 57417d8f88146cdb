#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace zl::core {
class SecretStore;
}
namespace zl::egress {
class EgressService;
struct SessionView;
struct KnownAccount;
}  // namespace zl::egress

namespace zl::app {

class AppContext;
class CommandTable;

// The per-account proxies of the program, for the commands and tasks that reach them
// through the managed states.
class EgressState {
  public:
    static constexpr std::string_view state_name = "EgressState";
    using Opener = std::function<core::Result<void>(std::string_view url)>;
    EgressState(std::shared_ptr<egress::EgressService> service, Opener open_external)
        : service_(std::move(service)), open_external_(std::move(open_external)) {}
    egress::EgressService& service() const { return *service_; }
    // The default browser for outside pages; the shell's open_external when none is set.
    const Opener& open_external() const { return open_external_; }

  private:
    std::shared_ptr<egress::EgressService> service_;
    Opener open_external_;
};

// The proxy shop that `proxy_buy` opens (on the allow-list of outside links).
inline constexpr std::string_view proxy_shop_url = "https://proxy6.net/";

// What the proxies need from the other concerns; an empty hook means "nobody signed in",
// "no known accounts", "no server address". Filled by the set-up step.
struct EgressWiring {
    std::shared_ptr<core::SecretStore> store;  // the credential store
    std::function<egress::SessionView()> session;
    std::function<std::vector<egress::KnownAccount>()> known_accounts;
    std::function<void(std::uint64_t account_id)> forget_account;
    // The program's server's address of a path (the IP report).
    std::function<std::string(std::string_view path)> server_url;
    // Opens an outside page in the default browser; the shell's open_external when empty.
    std::function<core::Result<void>(std::string_view url)> open_external;
    // The marketplace's root page and the CA bundle for loopback fakes;
    // ZUVELO_MARKET_URL and ZUVELO_CA_FILE (else https://zuvelo.com/) when empty.
    std::string market_url;
    std::string ca_file;
};

// Creates and manages the EgressState and reads the stored proxy of the current account
// into the forwarder. The set-up step calls it once, before the first announcement.
std::shared_ptr<EgressState> install_egress(AppContext& app, EgressWiring wiring);

// `egress_check`, `egress_forget`, `egress_recheck`, `egress_release`, `egress_save`,
// `egress_status`, `egress_use_account` and `proxy_buy`.
void register_egress_commands(CommandTable& table);

// Sends "egress-changed" with the current status (the empty status before
// install_egress).
void emit_egress_changed(AppContext& app);
// Starts the block watch (20 s, then every 300 s) as a background task.
void watch_proxy_block(AppContext& app);

// For sign-in: the current proxy now belongs to the signed-in account.
core::Result<void> bind_account_proxy(AppContext& app, std::uint64_t account_id);
// For sign-out: the current proxy goes back to its account (`account_id`, the account
// signing out, when it had none) and is current no more.
core::Result<void> release_account_proxy(AppContext& app, std::optional<std::uint64_t> account_id);

// The refusals of everything that reaches the marketplace through the account's proxy.
inline constexpr std::string_view no_account_proxy_text =
    "Сначала укажите прокси: Zuvelo открывается только через него";
inline constexpr std::string_view account_proxy_blocked_text =
    "Прокси аккаунта заблокирован проверкой. Подключите другой, потом откройте Zuvelo";
// Kind "proxy" with one of those texts when no usable proxy is current; none when there is
// one (or when the proxies are not installed, as in tests of other concerns).
std::optional<core::AppError> account_proxy_refusal(AppContext& app);

}  // namespace zl::app

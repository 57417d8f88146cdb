// The real program in browser mode against the loopback fakes: the marketplace, the
// program's server and a SOCKS5 proxy. Shared by the end-to-end tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/secret_store.hpp"
#include "desktop/bridge/tests/browser_fixture.hpp"
#include "desktop/session/auth.hpp"
#include "egress/service.hpp"
#include "tools/fakes/kit/peers.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/server/fake_server.hpp"

namespace zl::app::browser_test {

// The TCP ports a process listens on at 127.0.0.1, read from /proc.
std::set<std::uint16_t> listening_ports(pid_t pid);

// The throwaway keyring of scripts/ctest-session serves the whole run: the tests that keep
// the session there take turns, so none reads or clears another's entries.
class KeyringTurn {
  public:
    KeyringTurn();
    ~KeyringTurn();
    KeyringTurn(const KeyringTurn&) = delete;
    KeyringTurn& operator=(const KeyringTurn&) = delete;

  private:
    int fd_ = -1;
};

class EndToEnd : public BrowserFixture {
  protected:
    // Starts the program pointed at the fakes, with its credentials kept in memory and
    // `args` on its command line.
    void start_with_fakes(std::map<std::string, std::string> extra = {},
                          std::vector<std::string> args = {});

    // The local forwarding proxy's port: the program's one listening socket besides its
    // bridge (and the fakes' sockets it inherited from the test).
    std::uint16_t forwarder_port();

    // Waits for the program to bring the fakes into the state `done` looks for; false after
    // `limit`.
    static bool eventually(const std::function<bool()>& done,
                           std::chrono::seconds limit = std::chrono::seconds(30));

    Json invoke_ok(const std::string& command, const Json& args = Json::object());

    // The marketplace only through the account's proxy: the proxy first, then the key.
    void sign_in_through_proxy();

    // Reads events until one named `name` whose payload `accept` takes comes; fails the
    // test (through the socket's time limit) when none does.
    Json wait_event(websocket::stream<tcp::socket>& ws, std::string_view name,
                    const std::function<bool(const Json&)>& accept = {});

    fakes::FakeMarket market;
    fakes::FakeProgramServer server{market.account().golden_key};
    fakes::Socks5Server socks;
};

// The program keeping its session in the system's credential store, here the run's
// throwaway keyring (scripts/ctest-session): the account's entries are cleared before and
// after, and the tests that use them take turns.
class KeyringEndToEnd : public EndToEnd {
  protected:
    void SetUp() override;
    void TearDown() override;

    // False when SetUp could not take the keyring; the test then ends.
    bool ready() const { return store_ && !HasFatalFailure() && !IsSkipped(); }

    void start_with_store() { start_with_fakes({{"ZUVELO_SECRET_STORE", ""}}); }

    void clear_entries();

    std::optional<KeyringTurn> turn_;
    std::unique_ptr<core::SecretStore> store_;
};

}  // namespace zl::app::browser_test

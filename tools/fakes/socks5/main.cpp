// fake-socks5: the kit's SOCKS5 proxy as a program, for interface tests.
//   fake-socks5
// Prints the control address ("base"), the CA file, the key of its control routes and the
// proxy's own address ("proxy socks5h://127.0.0.1:PORT"), then serves until stopped.
// Nothing is reachable through it until a scenario maps a name to a loopback port:
//   {"forward": [{"host": "fragment.com", "port": 443, "to": 40123}, ...],
//    "login": {"user": text, "password": text} or null,
//    "reply": SOCKS5 reply code for every request (0: tunnel)}
// /_fake/requests lists the conversations: [{methods, username, command, addressType,
// host, port, reply}], oldest first (the password is never listed).

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace {

using zl::fakes::Socks5Script;
using zl::fakes::Socks5Server;

std::uint16_t port_of(const nlohmann::json& value, const char* what) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0 ||
        value.get<std::uint64_t>() > 65535) {
        throw std::invalid_argument(std::string(what) + ": нужен порт 1-65535");
    }
    return static_cast<std::uint16_t>(value.get<std::uint64_t>());
}

void load_scenario(Socks5Server& socks, Socks5Script& script, const nlohmann::json& scenario) {
    for (const auto& [key, value] : scenario.items()) {
        if (key == "forward") {
            if (!value.is_array()) throw std::invalid_argument("forward: нужен массив");
            for (const auto& route : value) {
                if (!route.is_object() || !route.contains("host") || !route["host"].is_string()) {
                    throw std::invalid_argument("forward: нужен {host, port, to}");
                }
                socks.forward(route["host"].get<std::string>(),
                              port_of(route.value("port", nlohmann::json()), "port"),
                              port_of(route.value("to", nlohmann::json()), "to"));
            }
        } else if (key == "login") {
            if (value.is_null()) {
                script.credentials.reset();
            } else if (value.is_object() && value.value("user", nlohmann::json()).is_string() &&
                       value.value("password", nlohmann::json()).is_string()) {
                script.credentials = std::pair{value["user"].get<std::string>(),
                                               value["password"].get<std::string>()};
            } else {
                throw std::invalid_argument("login: нужен {user, password} или null");
            }
        } else if (key == "reply") {
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
                throw std::invalid_argument("reply: нужен код 0-255");
            }
            script.reply_code = static_cast<std::uint8_t>(value.get<std::uint64_t>());
        } else {
            throw std::invalid_argument("неизвестный ключ сценария: " + key);
        }
    }
    socks.script(script);
}

nlohmann::json conversations(const Socks5Server& socks) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& attempt : socks.log()) {
        out.push_back({{"methods", attempt.methods},
                       {"username", attempt.username ? nlohmann::json(*attempt.username)
                                                     : nlohmann::json(nullptr)},
                       {"command", attempt.command},
                       {"addressType", attempt.address_type},
                       {"host", attempt.host},
                       {"port", attempt.port},
                       {"reply", attempt.reply}});
    }
    return out;
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-socks5\n";
        return 2;
    }
    Socks5Server socks;
    Socks5Script script;
    std::mutex script_mutex;
    zl::fakes::HttpServer control;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        control, fake_key,
        [&](const nlohmann::json& scenario) {
            std::lock_guard lock(script_mutex);
            load_scenario(socks, script, scenario);
        },
        [&socks] { return conversations(socks); });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << control.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "proxy " << socks.url() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

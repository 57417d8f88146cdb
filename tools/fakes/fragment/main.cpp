// fake-fragment: the fake Fragment site as a program, for interface tests.
//   fake-fragment
// Prints the base address, the CA file to trust and the key of its control routes, then
// serves until stopped. Browsers reach it as https://fragment.com/ through the SOCKS5 fake
// ({"forward": [{"host": "fragment.com", "port": 443, "to": PORT}]}). A scenario
// {"steps": 0-3, "pauseMs": n} sets how far the page connects the session and how fast.

#include <boost/asio.hpp>
#include <chrono>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/fragment/fake_fragment.hpp"
#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"

using zl::fakes::FakeFragment;

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-fragment\n";
        return 2;
    }
    FakeFragment fragment;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        fragment.http(), fake_key, [&fragment](const nlohmann::json& scenario) {
            std::size_t steps = 3;
            std::chrono::milliseconds pause{1500};
            for (const auto& [key, value] : scenario.items()) {
                if (key == "steps" && value.is_number_unsigned() && value.get<std::size_t>() <= 3) {
                    steps = value.get<std::size_t>();
                } else if (key == "pauseMs" && value.is_number_unsigned()) {
                    pause = std::chrono::milliseconds(value.get<std::uint64_t>());
                } else {
                    throw std::invalid_argument("неизвестный или неверный ключ сценария: " + key);
                }
            }
            fragment.script(steps, pause);
        });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << fragment.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

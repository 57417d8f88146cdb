// fake-topup: the fake top-up supplier as a program, for interface tests.
//   fake-topup
// Prints the base address, the CA file to trust and the key of its control routes, then
// serves until stopped. A scenario {"token": answers, "balance": answers} scripts the two
// routes; answers are one answer or a list, each {"status": 200, "body": text or JSON}.
// /_fake/requests shows what came.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

using zl::fakes::FakeTopup;
using zl::fakes::scenario_answers;

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-topup\n";
        return 2;
    }
    FakeTopup topup;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        topup.http(), fake_key, [&topup](const nlohmann::json& scenario) {
            for (const auto& [key, value] : scenario.items()) {
                if (key == "token") {
                    topup.script(FakeTopup::Route::Token, scenario_answers(value));
                } else if (key == "balance") {
                    topup.script(FakeTopup::Route::Balance, scenario_answers(value));
                } else {
                    throw std::invalid_argument("неизвестный ключ сценария: " + key);
                }
            }
        });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << topup.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

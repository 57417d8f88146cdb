// fake-rental: the fake rental supplier as a program, for interface tests.
//   fake-rental
// Prints the base address, the CA file to trust and the key of its control routes, then
// serves until stopped. A scenario {"balance": answers} scripts the balance route; answers
// are one answer or a list, each {"status": 200, "body": text or JSON}. /_fake/requests
// shows what came.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/rental/fake_rental.hpp"

using zl::fakes::FakeRental;
using zl::fakes::RentalAnswer;

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-rental\n";
        return 2;
    }
    FakeRental rental;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        rental.http(), fake_key, [&rental](const nlohmann::json& scenario) {
            for (const auto& [key, value] : scenario.items()) {
                if (key != "balance") {
                    throw std::invalid_argument("неизвестный ключ сценария: " + key);
                }
                std::vector<RentalAnswer> answers;
                for (auto& answer : zl::fakes::scenario_answers(value)) {
                    answers.push_back({answer.status, std::move(answer.body), std::nullopt});
                }
                rental.script(std::move(answers));
            }
        });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << rental.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

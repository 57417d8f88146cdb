// fake-goods: the fake goods supplier as a program, for interface tests.
//   fake-goods
// Prints the base address (its API lives under "/api/v1"), the CA file to trust and the key
// of its control routes, then serves until stopped. A scenario {"me": answers} scripts the
// balance route; answers are one answer or a list, each {"status": 200, "body": text or
// JSON}. /_fake/requests shows what came.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/goods/fake_goods.hpp"
#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-goods\n";
        return 2;
    }
    zl::fakes::FakeGoods goods;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        goods.http(), fake_key, [&goods](const nlohmann::json& scenario) {
            for (const auto& [key, value] : scenario.items()) {
                if (key != "me") throw std::invalid_argument("неизвестный ключ сценария: " + key);
                goods.script(zl::fakes::scenario_answers(value));
            }
        });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << goods.http().base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

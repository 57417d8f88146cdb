// fake-steam: the fake Steam (profiles, inventories, item pictures) as a program, for
// interface tests.
//   fake-steam
// Prints the base address, the CA file to trust, the key of its control routes and the
// connect-to entries that send Steam's host names to it, then serves until stopped. A
// scenario {"profiles": [...], "inventories": [...]} fills it; /_fake/requests shows what
// came.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <string>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-steam\n";
        return 2;
    }
    zl::fakes::FakeSteam steam;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(steam.http(), fake_key,
                                    [&steam](const nlohmann::json& s) { steam.load_scenario(s); });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << steam.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "connect-to " << steam.connect_to_text() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

// fake-translate: the fake translation service as a program, for interface tests.
//   fake-translate
// Prints the base address, the CA file to trust and the key of its control routes, then
// serves until stopped. Every text is translated as "EN <text>" unless a scenario
// {"translations": {text: translation}} says otherwise, or {"failures": {text: status}}
// answers it with that HTTP status; /_fake/requests shows what came.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/translate/fake_translate.hpp"

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-translate\n";
        return 2;
    }
    zl::fakes::FakeTranslate translate;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        translate.http(), fake_key, [&translate](const nlohmann::json& scenario) {
            for (const auto& [key, value] : scenario.items()) {
                if ((key != "translations" && key != "failures") || !value.is_object()) {
                    throw std::invalid_argument("неизвестный ключ сценария: " + key);
                }
                for (const auto& [text, answer] : value.items()) {
                    if (key == "failures") {
                        translate.script(
                            text, zl::fakes::Response::text(answer.get<int>(), "", "text/plain"));
                    } else {
                        translate.script(
                            text, zl::fakes::FakeTranslate::translation(answer.get<std::string>()));
                    }
                }
            }
        });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << translate.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

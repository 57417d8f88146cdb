// fake-smm: the fake SMM panel as a program, for interface tests.
//   fake-smm
// Prints the base address (the API is its /api/v2), the CA file to trust and the key of its
// control routes, then serves until stopped. A scenario {"<action>": answers, ...} scripts
// the panel's actions ("balance", "services", "add", "status" and any other); answers are
// one answer or a list, each {"status": 200, "body": text or JSON}. /_fake/requests shows
// every call with its form.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/smm/fake_smm.hpp"

using zl::fakes::FakeSmm;
using zl::fakes::SmmAnswer;

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-smm\n";
        return 2;
    }
    FakeSmm smm;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(smm.http(), fake_key, [&smm](const nlohmann::json& scenario) {
        if (!scenario.is_object()) throw std::invalid_argument("сценарий должен быть объектом");
        for (const auto& [action, value] : scenario.items()) {
            if (action.empty()) throw std::invalid_argument("пустое имя действия");
            std::vector<SmmAnswer> answers;
            for (auto& response : zl::fakes::scenario_answers(value)) {
                answers.push_back({response.status, std::move(response.body)});
            }
            smm.script(action, std::move(answers));
        }
    });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << smm.http().base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

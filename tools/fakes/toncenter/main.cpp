// fake-toncenter: the fake toncenter as a program, for interface tests.
//   fake-toncenter
// Prints its address ("base"), the CA file, the key of its control routes and the name it
// stands in for ("host toncenter.com"), then serves until stopped. The program reaches it
// only through a SOCKS5 proxy that maps "toncenter.com":443 to its port. A scenario:
//   {"accounts": {ADDRESS: {"balance": "3000000000", "state": "active"}, ...},
//    "addressAnswers": {ADDRESS: answers},  served first, in turn (429s, "ok": false...)
//    "jettons": {OWNER: {"balance": "2500000"} | "empty" | "noAddress" | 404, ...},
//    "jettonAnswers": {OWNER: answers},
//    "reset": true}  forgets everything scripted before (applied first)
// answers are one answer or a list, each {"status": 200, "body": text or JSON}.
// /_fake/requests lists the API requests: [{route, address, apiKey}], oldest first.

#include <boost/asio.hpp>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/toncenter/fake_toncenter.hpp"

namespace {

using zl::fakes::FakeToncenter;
using zl::fakes::JettonAnswer;

const nlohmann::json& object_of(const nlohmann::json& value, const char* what) {
    if (!value.is_object()) throw std::invalid_argument(std::string(what) + ": нужен объект");
    return value;
}

zl::fakes::TonAccount account_of(const nlohmann::json& value) {
    zl::fakes::TonAccount account;
    for (const auto& [key, field] : object_of(value, "accounts").items()) {
        if (!field.is_string()) throw std::invalid_argument("accounts." + key + ": нужна строка");
        if (key == "balance") {
            account.balance = field.get<std::string>();
        } else if (key == "state") {
            account.state = field.get<std::string>();
        } else {
            throw std::invalid_argument("accounts: неизвестный ключ " + key);
        }
    }
    return account;
}

JettonAnswer jetton_of(const nlohmann::json& value) {
    if (value == "empty") return {JettonAnswer::Kind::Empty, "0"};
    if (value == "noAddress") return {JettonAnswer::Kind::NoAddress, "0"};
    if (value == 404) return {JettonAnswer::Kind::NotFound, "0"};
    if (value.is_object() && value.size() == 1 && value.contains("balance") &&
        value["balance"].is_string()) {
        return {JettonAnswer::Kind::Wallet, value["balance"].get<std::string>()};
    }
    throw std::invalid_argument(
        "jettons: нужен {\"balance\": строка}, \"empty\", \"noAddress\" или 404");
}

void load_scenario(FakeToncenter& ton, const nlohmann::json& scenario) {
    if (scenario.contains("reset") && scenario["reset"] == true) ton.reset();
    for (const auto& [key, value] : scenario.items()) {
        if (key == "reset") continue;
        const auto& per_address = object_of(value, key.c_str());
        for (const auto& [address, entry] : per_address.items()) {
            if (key == "accounts") {
                ton.account(address, account_of(entry));
            } else if (key == "addressAnswers") {
                ton.address_answers(address, zl::fakes::scenario_answers(entry));
            } else if (key == "jettons") {
                ton.jetton(address, jetton_of(entry));
            } else if (key == "jettonAnswers") {
                ton.jetton_answers(address, zl::fakes::scenario_answers(entry));
            } else {
                throw std::invalid_argument("неизвестный ключ сценария: " + key);
            }
        }
    }
}

nlohmann::json request_log(const FakeToncenter& ton) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& request : ton.requests()) {
        out.push_back({{"route", request.route},
                       {"address", request.address},
                       {"apiKey", request.api_key ? nlohmann::json(*request.api_key)
                                                  : nlohmann::json(nullptr)}});
    }
    return out;
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: fake-toncenter\n";
        return 2;
    }
    FakeToncenter ton;
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(
        ton.http(), fake_key,
        [&ton](const nlohmann::json& scenario) { load_scenario(ton, scenario); },
        [&ton] { return request_log(ton); });

    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "base " << ton.base_url() << "\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "host toncenter.com\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}

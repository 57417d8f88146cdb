#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/http_client.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::core::testing {

// A client for tests: trusts the run-time test CA and never consults the environment's
// proxy settings.
inline HttpClient test_client(HttpClientOptions options = {}) {
    if (options.ca_file.empty()) options.ca_file = fakes::test_ca().ca_file();
    if (options.proxy.kind == HttpProxy::Kind::System) options.proxy = HttpProxy::direct();
    auto client = HttpClient::build(std::move(options));
    if (!client) throw std::runtime_error("test client: " + client.error().describe());
    return std::move(client).value();
}

// Error texts are shown and logged as they are, so they must not leak where the
// request went.
inline void expect_no_address(const HttpError& error, const std::vector<std::string>& words) {
    const auto text = error.describe();
    for (const auto& word : words) {
        EXPECT_EQ(text.find(word), std::string::npos) << "'" << text << "' names " << word;
    }
}

}  // namespace zl::core::testing

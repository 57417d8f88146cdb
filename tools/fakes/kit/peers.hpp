#pragma once
// Tests that need a real peer program or system data fail when it is missing, naming the
// Debian package to install: a skipped peer test would pass on a machine that proves nothing.
// ZUVELO_ALLOW_MISSING_PEERS=1 turns the failure into a skip for a developer's quick run;
// scripts/test and CI never set it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zl::fakes {

inline bool missing_peers_allowed() {
    const char* allowed = std::getenv("ZUVELO_ALLOW_MISSING_PEERS");
    return allowed != nullptr && std::string_view(allowed) == "1";
}

inline std::string missing_peer_text(std::string_view what, std::string_view package) {
    return std::string(what) + " is missing: install the Debian package \"" + std::string(package) +
           "\" (scripts/setup does)";
}

}  // namespace zl::fakes

// Ends the current test (or SetUp) when `present` is false: a failure, or a skip when
// missing peers are explicitly allowed.
#define ZL_REQUIRE_PEER(present, what, package)                                \
    do {                                                                       \
        if (!(present)) {                                                      \
            if (::zl::fakes::missing_peers_allowed()) {                        \
                GTEST_SKIP() << ::zl::fakes::missing_peer_text(what, package); \
            } else {                                                           \
                FAIL() << ::zl::fakes::missing_peer_text(what, package);       \
            }                                                                  \
        }                                                                      \
    } while (false)

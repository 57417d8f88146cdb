#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zl::fakes {

// A "proxy" on 127.0.0.1 that takes each connection and closes it at once, before it reads
// a byte: what a flaky or overloaded proxy does.
class ClosingListener {
  public:
    ClosingListener();
    ~ClosingListener();
    ClosingListener(const ClosingListener&) = delete;
    ClosingListener& operator=(const ClosingListener&) = delete;

    std::uint16_t port() const;
    // Connections taken and closed so far.
    std::size_t accepted() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zl::fakes

#pragma once

#include <atomic>

namespace zl::core {

// Lets one run of a kind go at a time: the run that takes the flag owns it until its
// frame ends; a second one finds it taken and is refused.
class RunSlot {
  public:
    explicit RunSlot(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
    ~RunSlot() {
        if (taken_) flag_.store(false);
    }
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;
    bool taken() const { return taken_; }

  private:
    std::atomic<bool>& flag_;
    bool taken_;
};

}  // namespace zl::core

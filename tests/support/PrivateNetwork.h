#pragma once

// Network tests run inside a private network namespace that the test process
// makes for itself: only its own loopback interface, with multicast on and a
// route for 224.0.0.0/4, so nothing reaches a real network and no name
// look-up leaves the machine.

#include "core/reception/UserMessages.h"
#include "tests/support/SkipRule.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testnet {

// Enters the namespace once per process (from the main thread, before any
// test thread exists): as root directly, otherwise inside a user namespace of
// its own. Empty on success, else the reason.
const std::string& enterPrivateNetwork();

// A missing namespace skips the test outside CI and fails it in CI (SkipRule.h).
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    do {                                                                                           \
        const std::string& reason = ::testnet::enterPrivateNetwork();                              \
        if (!reason.empty())                                                                       \
            QUELVOX_SKIP_OUTSIDE_CI("no private network namespace: " << reason);                   \
    } while (0)

// Records what the program would show, from any thread.
class RecordedMessages final : public UserMessages {
  public:
    void show(const std::string& text, const std::string& caption, MessageIcon) override {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(text, caption);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        shown_.clear();
    }
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

} // namespace testnet

#pragma once

#include <array>
#include <cstddef>
#include <mutex>

// What the user interface asks of the receive thread's socket.
enum class ReceiveRequest : int {
    Close,              // close; the thread re-creates the socket by itself
    ReopenQuiet,        // close and open for the current settings, no messages
    ReopenWithMessages, // the same, with set-up messages (Preferences)
};

// The requests waiting for the receive thread, in the order they were made.
// Two different requests never replace each other; the same request made
// again right after itself is one request (carrying it out twice changes
// nothing). Bounded: when a user is far ahead of a thread held up (a name
// resolution), the oldest waiting request gives way, so the newest ones
// decide what the socket ends as.
class ReceiveRequests {
  public:
    static constexpr std::size_t kCapacity = 8;

    // Any thread.
    void post(ReceiveRequest request);
    // The receive thread: the oldest waiting request; false when none waits.
    bool take(ReceiveRequest& request);
    void clear();

  private:
    std::mutex mutex_;
    std::array<ReceiveRequest, kCapacity> ring_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

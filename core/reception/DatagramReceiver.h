#pragma once

#include "core/reception/DatagramDecoder.h"
#include "core/reception/ReceptionObserver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The receive thread's timing, in milliseconds. Tests shorten it.
struct ReceptionTiming {
    int waitMs = 500;                        // one wait for the socket
    int waitsPerCall = 5;                    // waits per receive call: its time without data
    int emptyPauseMs = 10;                   // after a call that brought nothing
    int invalidPauseMs = 100;                // per pass while the socket is closed
    std::uint32_t recreateIntervalMs = 5000; // between re-creation attempts, and silence to close
};

// One datagram of a batch; `data` stays valid until the next read.
struct ReceivedDatagram {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    DatagramSource source;
};

// Reads the socket's queue in batches with one recvmmsg call each, every
// datagram into a buffer of its own (at most datagram::kMaxSize bytes, a
// longer one is cut) together with its sender.
class DatagramBatch {
  public:
    static constexpr int kMaxDatagrams = 64;

    explicit DatagramBatch(int capacity = kMaxDatagrams,
                           std::size_t datagramBytes = datagram::kMaxSize);
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // Reads what is queued without waiting. The number of datagrams read
    // (0 when the queue was empty), or -1 for an error with errno set.
    int readQueued(int socket);

    int capacity() const { return capacity_; }
    int size() const { return size_; }
    ReceivedDatagram operator[](int i) const;
    // True when at least one datagram of the batch has one byte or more.
    bool hasTraffic() const;

  private:
    int capacity_;
    std::size_t datagramBytes_;
    // Not zero-filled: only the pages that datagrams reach are ever touched.
    std::unique_ptr<std::uint8_t[]> buffers_;
    std::vector<iovec> vectors_;
    std::vector<sockaddr_in> senders_;
    std::vector<mmsghdr> headers_;
    int size_ = 0;
};

// What one receive call brought.
enum class ReceiveResult {
    Datagrams, // a batch with at least one datagram of one byte or more
    Silence,   // the call's whole time passed without one
    Woken,     // the wake-up descriptor became readable (a request for the thread)
    Error,     // the socket failed; errno is set
};

// Waits for datagrams on a socket for at most one call's time (waits x wait
// time), watching a wake-up descriptor too, and reads them in batches.
// Zero-length datagrams are neither traffic nor silence: they are read and
// dropped, and the call goes on waiting for the rest of its time. Only a
// call whose time ran out without traffic is silence: a datagram that became
// ready in the last moments is read, not left for a later call.
class DatagramReceiver {
  public:
    explicit DatagramReceiver(int capacity = DatagramBatch::kMaxDatagrams,
                              std::size_t datagramBytes = datagram::kMaxSize)
        : batch_(capacity, datagramBytes) {}

    ReceiveResult receive(int socket, int wakeFd, const ReceptionTiming& timing);
    const DatagramBatch& batch() const { return batch_; }
    // Zero-length datagrams read and dropped so far.
    std::uint64_t emptyDatagrams() const { return empty_; }
    // Forget the queue state, for a new socket.
    void reset() { queueMayHoldMore_ = false; }

  private:
    // Reads the queue; true when the batch holds traffic. Sets `failed` for
    // an error other than an empty queue.
    bool readBatch(int socket, bool& failed);

    DatagramBatch batch_;
    // A full batch leaves more behind: the next call reads before it waits.
    // After a batch that emptied the queue it waits first, which saves a
    // failed read per datagram at low rates.
    bool queueMayHoldMore_ = false;
    std::uint64_t empty_ = 0;
};

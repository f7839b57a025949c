#pragma once

#include "core/reception/DatagramDecoder.h"
#include "core/reception/DatagramReceiver.h"
#include "core/reception/PresentationFlags.h"
#include "core/reception/ReceiveRequests.h"
#include "core/reception/ReceptionEndpoint.h"
#include "core/reception/ReceptionHooks.h"
#include "core/reception/SlotTable.h"
#include "core/threads/StopWake.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

// The receive thread: owns the network input while it runs. Every wait of the
// thread also watches its StopWake descriptor, so a stop request ends it at
// once and the thread is never ended forcibly. Start and stop come from one thread
// (the user interface thread). Datagrams are read in batches and decoded one
// by one with their senders; the installed observer sees the link events
// (open, requested close, close after silence, first datagram after an open),
// and the operational log gets a line for each. Only a socket that shares its
// port (a group, broadcasts) is closed after silence and opened again; one
// that holds its port alone (unicast) keeps it.
class ReceiveThread {
  public:
    ReceiveThread(SlotTable& slots, std::atomic<std::int32_t>& serviceCount,
                  PresentationFlags& flags, ReceptionHooks& hooks, ReceptionEndpoint& endpoint,
                  ReceptionTiming timing = {});
    ~ReceiveThread();
    ReceiveThread(const ReceiveThread&) = delete;
    ReceiveThread& operator=(const ReceiveThread&) = delete;

    // Starts the thread (stopping an earlier one first). False when no thread
    // could be made; the program then shows "Error making Remote Viewer Thread!".
    bool start();
    // Asks the thread to end, wakes it and waits for it. Returns at once when
    // none runs. A re-creation in progress (name resolution) is waited for.
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    // Installed before start(): the listener that keeps a record of the traffic.
    void setObserver(ReceptionObserver& observer) { observer_ = &observer; }

    // The Preferences command: the thread closes the socket and opens a new
    // one for the current settings, with or without set-up messages. Without a
    // running thread it happens here, on the caller's thread.
    void requestReopen(bool withMessages);
    // As above, but only closes: the thread re-creates the socket by itself.
    // Requests made in quick succession are carried out in order, each one.
    void requestClose();

    // Control fields, shared with the user interface thread.
    std::atomic<std::int32_t> receiverActive{0};
    std::atomic<std::int32_t> stopRequested{0};
    std::atomic<std::int32_t> receiverFinished{0};

    // Observers for tests, benchmarks and diagnostics.
    std::uint64_t datagramsReceived() const { return datagrams_.load(); }
    // Zero-length datagrams, read and dropped: neither traffic nor silence.
    std::uint64_t emptyDatagramsIgnored() const { return emptyDatagrams_.load(); }
    std::uint64_t recreationAttempts() const { return recreations_.load(); }
    std::uint64_t silenceCloses() const { return silenceCloses_.load(); }
    // Receive calls whose whole time passed without a datagram.
    std::uint64_t silentCalls() const { return silentCalls_.load(); }
    // Tick of the last re-creation attempt.
    std::uint32_t lastAttemptTick() const { return lastAttemptTick_.load(); }
    // CPU time used by the running thread, nanoseconds; 0 when none runs.
    std::uint64_t cpuTimeNs() const;

  private:
    // What the loop knows of the link, for the observer's events.
    struct Link {
        bool open = false;            // an open socket was announced (SocketOpened)
        bool heard = false;           // a datagram arrived since it was opened
        bool closedBySilence = false; // the last close was for silence
    };

    void receiveLoop();
    // The endpoint's part of a request.
    void closeOrReopenEndpoint(ReceiveRequest request);
    // The loop's part of a request: the endpoint's work between the link
    // events for the observer.
    void closeOrReopenAndNotify(ReceiveRequest request);
    void carryOutWaitingRequests();
    void recreateSocket(std::uint32_t& lastAttemptTick);
    void receiveOnce(DatagramDecoder& decoder, std::uint32_t lastAttemptTick);
    void decodeBatch(DatagramDecoder& decoder);
    void noteOpened();
    void noteClosed(LinkEvent event);
    void pause(int ms);
    void post(ReceiveRequest request);

    SlotTable& slots_;
    std::atomic<std::int32_t>& serviceCount_;
    PresentationFlags& flags_;
    ReceptionHooks& hooks_;
    ReceptionObserver* observer_ = &ReceptionObserver::none();
    ReceptionEndpoint& endpoint_;
    ReceptionTiming timing_;
    StopWake stopWake_;
    ReceiveRequests requests_;
    std::atomic<std::uint64_t> datagrams_{0};
    std::atomic<std::uint64_t> emptyDatagrams_{0};
    std::atomic<std::uint64_t> recreations_{0};
    std::atomic<std::uint64_t> silenceCloses_{0};
    std::atomic<std::uint64_t> silentCalls_{0};
    std::atomic<std::uint32_t> lastAttemptTick_{0};
    std::thread thread_;
    // Used by the running thread only.
    std::unique_ptr<DatagramReceiver> receiver_;
    Link link_;
};

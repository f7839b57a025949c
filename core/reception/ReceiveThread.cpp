#include "core/reception/ReceiveThread.h"

#include "core/oplog/OperationalLog.h"
#include "core/reception/Tick.h"
#include "core/threads/WorkerThread.h"

#include <arpa/inet.h>

#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

namespace {

// Passes the decoder's calls on to the program, and the notify sound only
// while the setting asks for it.
class SoundGate final : public ReceptionHooks {
  public:
    SoundGate(ReceptionHooks& inner, const SharedReceptionSettings& settings)
        : inner_(inner), settings_(settings) {}
    void reportListChanging(int serviceIndex) override { inner_.reportListChanging(serviceIndex); }
    void reportListChanged(int serviceIndex) override { inner_.reportListChanged(serviceIndex); }
    void playNotifySound() override {
        if (settings_.playSoundOnNewRecording())
            inner_.playNotifySound();
    }

  private:
    ReceptionHooks& inner_;
    const SharedReceptionSettings& settings_;
};

} // namespace

ReceiveThread::ReceiveThread(SlotTable& slots, std::atomic<std::int32_t>& serviceCount,
                             PresentationFlags& flags, ReceptionHooks& hooks,
                             ReceptionEndpoint& endpoint, ReceptionTiming timing)
    : slots_(slots), serviceCount_(serviceCount), flags_(flags), hooks_(hooks), endpoint_(endpoint),
      timing_(timing) {}

ReceiveThread::~ReceiveThread() {
    stop();
}

bool ReceiveThread::start() {
    stop();
    // Without its descriptor a stop could not end a wait for the socket.
    if (!stopWake_.hasDescriptor())
        return false;
    stopWake_.reset();
    requests_.clear();
    lastAttemptTick_.store(0);
    stopRequested.store(0);
    receiverFinished.store(0);
    receiverActive.store(0);
    try {
        thread_ = startWorkerThread([this] { receiveLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReceiveThread::stop() {
    if (!thread_.joinable())
        return;
    stopRequested.store(1);
    stopWake_.requestStop();
    thread_.join();
}

void ReceiveThread::requestReopen(bool withMessages) {
    post(withMessages ? ReceiveRequest::ReopenWithMessages : ReceiveRequest::ReopenQuiet);
}

void ReceiveThread::requestClose() {
    post(ReceiveRequest::Close);
}

void ReceiveThread::post(ReceiveRequest request) {
    if (!thread_.joinable()) {
        closeOrReopenEndpoint(request);
        return;
    }
    requests_.post(request);
    stopWake_.wake();
}

void ReceiveThread::closeOrReopenEndpoint(ReceiveRequest request) {
    if (request == ReceiveRequest::Close)
        endpoint_.close();
    else
        endpoint_.reopen(request == ReceiveRequest::ReopenWithMessages);
}

std::uint64_t ReceiveThread::cpuTimeNs() const {
    if (!thread_.joinable())
        return 0;
    clockid_t clock;
    // native_handle() of a joinable std::thread stays valid until join.
    if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0)
        return 0;
    timespec used{};
    if (clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(used.tv_nsec);
}

void ReceiveThread::pause(int ms) {
    // Woken early for a request: it is carried out at the top of the next pass.
    stopWake_.waitFor(std::chrono::milliseconds(ms));
}

void ReceiveThread::receiveLoop() {
    receiverActive.store(1);
    std::uint32_t lastAttemptTick = 0;
    // Each datagram is decoded in place in its batch buffer.
    receiver_ = std::make_unique<DatagramReceiver>();
    link_ = {};
    SoundGate hooks(hooks_, endpoint_.settings());
    DatagramDecoder decoder(slots_, serviceCount_, flags_, hooks);
    decoder.setObserver(*observer_);

    if (stopWake_.stopRequested())
        receiverActive.store(0);
    else if (endpoint_.isOpen())
        noteOpened(); // the socket opened at start-up is the thread's from now on
    while (receiverActive.load()) {
        carryOutWaitingRequests();
        if (!endpoint_.isOpen()) {
            pause(timing_.invalidPauseMs);
            if (tick::elapsedMs(tick::now(), lastAttemptTick) >= timing_.recreateIntervalMs)
                recreateSocket(lastAttemptTick);
        } else {
            receiveOnce(decoder, lastAttemptTick);
        }
        if (stopWake_.stopRequested())
            receiverActive.store(0);
    }
    // The socket stays open for the program's exit; for the observer the
    // thread's link ends here.
    noteClosed(LinkEvent::SocketClosed);
    receiver_.reset();
    receiverFinished.store(1);
}

void ReceiveThread::carryOutWaitingRequests() {
    ReceiveRequest request;
    while (requests_.take(request))
        closeOrReopenAndNotify(request);
}

void ReceiveThread::closeOrReopenAndNotify(ReceiveRequest request) {
    noteClosed(LinkEvent::SocketClosed);
    closeOrReopenEndpoint(request);
    if (endpoint_.isOpen())
        noteOpened();
}

void ReceiveThread::noteOpened() {
    receiver_->reset();
    link_.open = true;
    link_.heard = false;
    observer_->linkEvent(LinkEvent::SocketOpened);
}

void ReceiveThread::noteClosed(LinkEvent event) {
    if (!link_.open)
        return;
    link_.open = false;
    link_.closedBySilence = event == LinkEvent::Silence;
    observer_->linkEvent(event);
}

void ReceiveThread::recreateSocket(std::uint32_t& lastAttemptTick) {
    lastAttemptTick = tick::now();
    lastAttemptTick_.store(lastAttemptTick);
    recreations_.fetch_add(1);
    if (link_.closedBySilence)
        oplog::info(oplog::Area::Link, "Re-opening the socket after silence");
    else
        oplog::info(oplog::Area::Link, "Re-opening the socket");
    endpoint_.enumerateInterfaces();
    if (endpoint_.reopen(false))
        noteOpened();
}

void ReceiveThread::receiveOnce(DatagramDecoder& decoder, std::uint32_t lastAttemptTick) {
    const ReceiveResult result =
        receiver_->receive(endpoint_.socket(), stopWake_.descriptor(), timing_);
    emptyDatagrams_.store(receiver_->emptyDatagrams(), std::memory_order_relaxed);
    switch (result) {
    case ReceiveResult::Datagrams:
        decodeBatch(decoder);
        break;
    case ReceiveResult::Error: {
        const int error = errno;
        oplog::error(oplog::Area::Link, "Receive failed: " + oplog::errnoText(error));
        endpoint_.close("after a receive error");
        noteClosed(LinkEvent::SocketClosed);
        break;
    }
    case ReceiveResult::Woken:
        // A request is carried out at the top of the next pass; a stop
        // stays pending, so the loop ends.
        stopWake_.takeWake();
        break;
    case ReceiveResult::Silence:
        silentCalls_.fetch_add(1);
        pause(timing_.emptyPauseMs);
        // A socket that holds its port alone (a unicast address) stays open:
        // closed, its port went to whichever program bound it next (a second
        // viewer took it within 5 s, and this one was left waiting). A
        // group's is re-created, which re-joins a network that came back.
        if (!stopWake_.stopRequested() &&
            !holdsPortAlone(endpoint_.settings().get().RemoteAddress) &&
            tick::elapsedMs(tick::now(), lastAttemptTick) >= timing_.recreateIntervalMs) {
            silenceCloses_.fetch_add(1);
            endpoint_.close("after " + std::to_string(timing_.waitMs * timing_.waitsPerCall) +
                            " ms without a datagram");
            noteClosed(LinkEvent::Silence);
        }
        break;
    }
}

void ReceiveThread::decodeBatch(DatagramDecoder& decoder) {
    const DatagramBatch& batch = receiver_->batch();
    for (int i = 0; i < batch.size(); ++i) {
        const ReceivedDatagram datagram = batch[i];
        if (datagram.size == 0)
            continue; // neither traffic nor silence
        if (!link_.heard) {
            link_.heard = true;
            oplog::info(oplog::Area::Link,
                        std::string("First datagram since the socket was opened") +
                            (link_.closedBySilence ? " after silence" : "") + ", from " +
                            dottedText(htonl(datagram.source.address)) + ":" +
                            std::to_string(datagram.source.port));
            link_.closedBySilence = false;
            observer_->linkEvent(LinkEvent::FirstAfterSilence);
        }
        datagrams_.fetch_add(1, std::memory_order_relaxed);
        decoder.decode(datagram.data, datagram.size, datagram.source);
    }
}

#include "core/reception/ReceiveThread.h"

#include "core/oplog/OperationalLog.h"
#include "core/reception/Tick.h"

#include <arpa/inet.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
      timing_(timing), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReceiveThread::~ReceiveThread() {
    stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool ReceiveThread::start() {
    stop();
    if (wakeFd_ < 0)
        return false;
    drainWake();
    request_.store(None);
    lastAttemptTick_.store(0);
    stopRequested.store(0);
    receiverFinished.store(0);
    receiverActive.store(0);
    try {
        thread_ = std::thread([this] { receiveLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReceiveThread::stop() {
    if (!thread_.joinable())
        return;
    stopRequested.store(1);
    wake();
    thread_.join();
}

void ReceiveThread::requestReopen(bool withMessages) {
    post(withMessages ? ReopenWithMessages : ReopenQuiet);
}

void ReceiveThread::requestClose() {
    post(Close);
}

void ReceiveThread::post(Request request) {
    if (!thread_.joinable()) {
        performRequest(request);
        return;
    }
    request_.store(request);
    wake();
}

void ReceiveThread::performRequest(int request) {
    if (request == Close)
        endpoint_.close();
    else if (request == ReopenQuiet || request == ReopenWithMessages)
        endpoint_.reopen(request == ReopenWithMessages);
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

void ReceiveThread::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

bool ReceiveThread::drainWake() {
    std::uint64_t count = 0;
    return ::read(wakeFd_, &count, sizeof count) == sizeof count;
}

void ReceiveThread::pause(int ms) {
    pollfd watched{wakeFd_, POLLIN, 0};
    if (::poll(&watched, 1, ms) > 0 && !stopRequested.load())
        drainWake(); // a request: handled at the top of the next pass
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

    if (stopRequested.load())
        receiverActive.store(0);
    else if (endpoint_.isOpen())
        noteOpened(); // the socket opened at start-up is the thread's from now on
    while (receiverActive.load()) {
        if (int request = request_.exchange(None))
            carryOut(request);
        if (!endpoint_.isOpen()) {
            pause(timing_.invalidPauseMs);
            if (tick::elapsedMs(tick::now(), lastAttemptTick) >= timing_.recreateIntervalMs)
                recreateSocket(lastAttemptTick);
        } else {
            receiveOnce(decoder, lastAttemptTick);
        }
        if (stopRequested.load())
            receiverActive.store(0);
    }
    // The socket stays open for the program's exit; for the observer the
    // thread's link ends here.
    noteClosed(LinkEvent::SocketClosed);
    receiver_.reset();
    receiverFinished.store(1);
}

void ReceiveThread::carryOut(int request) {
    noteClosed(LinkEvent::SocketClosed);
    performRequest(request);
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
    const ReceiveResult result = receiver_->receive(endpoint_.socket(), wakeFd_, timing_);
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
        if (!stopRequested.load())
            drainWake(); // the request is handled at the top of the next pass
        break;
    case ReceiveResult::Silence:
        silentCalls_.fetch_add(1);
        pause(timing_.emptyPauseMs);
        if (!stopRequested.load() &&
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

/*
 * Runs datagram reception on its own thread. Each pass takes a posted request, and then either
 * waits and retries the socket while it is closed or reads one datagram into the decoder. An
 * eventfd shared by wake, pause and receiveWithTimeout cuts those waits short, so that stop and
 * reopen or close requests are seen at once. The socket is reopened every recreateIntervalMs while
 * it is closed, and it is closed when silence lasts that long since the last attempt.
 */
#include "reception/ReceiveThread.h"

#include "reception/Tick.h"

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

// Returns the datagram's size, 0 for a timeout, a wake or an empty datagram, and -1 for a socket
// error. The last of the waitsPerCall polls only waits: with 3 waits, a datagram can be read after
// the first two.
std::int32_t receiveWithTimeout(int socket, std::uint8_t* buffer, std::size_t size, int wakeFd,
                                const ReceptionTiming& timing) {
    // A datagram already queued is what the first wait would report at once:
    // reading it straight away saves the wait's system call under load.
    ssize_t queued = ::recv(socket, buffer, size, MSG_DONTWAIT);
    if (queued >= 0)
        return static_cast<std::int32_t>(queued);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -1;
    for (int wait = 1; wait <= timing.waitsPerCall; ++wait) {
        pollfd watched[2] = {{socket, POLLIN | POLLPRI, 0}, {wakeFd, POLLIN, 0}};
        // With no wake descriptor, only the socket is polled.
        const nfds_t count = wakeFd >= 0 ? 2 : 1;
        int ready = ::poll(watched, count, timing.waitMs);
        if (wait == timing.waitsPerCall)
            return 0; // whatever came in the last wait is read by the next call
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (ready == 0)
            continue;
        if (count == 2 && (watched[1].revents & POLLIN))
            return 0; // a request for the thread: let the loop see it now
        ssize_t received = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (received >= 0)
            return static_cast<std::int32_t>(received);
        // Readiness without a datagram (one dropped for a bad checksum) is no
        // socket error: closing would stop reception until the next attempt.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        return -1;
    }
    return 0;
}

// The eventfd is nonblocking, so drainWake returns false rather than blocking when no wake is
// pending. If it fails to open, start refuses to run.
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

// Stops and joins any running thread first, then clears the flags and any stale wake, so a restart
// begins from a clean state.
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
    // The wake makes a poll blocked on the eventfd return, so join waits at most one pass.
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

// There is a single request slot: a later post replaces one the loop has not yet taken. With no
// thread running, the request runs at once on the caller's thread.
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

// Nanoseconds of CPU time used by the receiving thread, or 0 when it is not running or the clock
// cannot be read.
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

// One read resets the eventfd counter to zero, however many wakes were written. Returns true only
// when a wake was pending.
bool ReceiveThread::drainWake() {
    std::uint64_t count = 0;
    return ::read(wakeFd_, &count, sizeof count) == sizeof count;
}

// Draining the counter keeps the next poll from returning at once. On a stop, the counter is left
// set, so later waits still end early.
void ReceiveThread::pause(int ms) {
    pollfd watched{wakeFd_, POLLIN, 0};
    if (::poll(&watched, 1, ms) > 0 && !stopRequested.load())
        drainWake(); // a request: handled at the top of the next pass
}

// observer_ must be set before start, since it is dereferenced here.
void ReceiveThread::receiveLoop() {
    receiverActive.store(1);
    std::uint32_t lastAttemptTick = 0;
    // Reused for every datagram and decoded in place.
    std::vector<std::uint8_t> buffer(datagram::kMaxSize);
    SoundGate hooks(hooks_, endpoint_.settings());
    DatagramDecoder decoder(slots_, serviceCount_, flags_, hooks);
    decoder.setObserver(*observer_);

    if (stopRequested.load())
        receiverActive.store(0);
    while (receiverActive.load()) {
        // exchange takes the request and clears it in one step, so each request is performed once.
        if (int request = request_.exchange(None))
            performRequest(request);
        if (!endpoint_.isOpen()) {
            pause(timing_.invalidPauseMs);
            if (tick::elapsedMs(tick::now(), lastAttemptTick) >= timing_.recreateIntervalMs)
                recreateSocket(lastAttemptTick);
        } else {
            receiveOnce(buffer.data(), decoder, lastAttemptTick);
        }
        if (stopRequested.load())
            receiverActive.store(0);
    }
    receiverFinished.store(1);
}

// The attempt time is stored both in the loop's own copy and in the atomic member, so other
// threads can read it.
void ReceiveThread::recreateSocket(std::uint32_t& lastAttemptTick) {
    lastAttemptTick = tick::now();
    lastAttemptTick_.store(lastAttemptTick);
    recreations_.fetch_add(1);
    endpoint_.enumerateInterfaces();
    endpoint_.reopen(false);
}

void ReceiveThread::receiveOnce(std::uint8_t* buffer, DatagramDecoder& decoder,
                                std::uint32_t lastAttemptTick) {
    std::int32_t received =
        receiveWithTimeout(endpoint_.socket(), buffer, datagram::kMaxSize, wakeFd_, timing_);
    if (received > 0) {
        datagrams_.fetch_add(1, std::memory_order_relaxed);
        decoder.decode(buffer, static_cast<std::size_t>(received));
    } else if (received < 0) {
        endpoint_.close();
    } else if (!stopRequested.load() && !drainWake()) {
        // Silence, or an empty datagram, which counts as silence.
        pause(timing_.emptyPauseMs);
        // The time is measured from the last recreation attempt, not from the last datagram. With
        // a 10000 ms interval and an attempt at 0, silence at 12000 closes the socket, and the
        // next pass reopens it at once.
        if (tick::elapsedMs(tick::now(), lastAttemptTick) >= timing_.recreateIntervalMs) {
            silenceCloses_.fetch_add(1);
            endpoint_.close();
        }
    }
}

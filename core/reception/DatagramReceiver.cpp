/*
 * Receives datagrams in batches for the receive thread. DatagramBatch owns one buffer block split
 * into per-datagram slots and fills as many as the queue holds with one non-blocking recvmmsg.
 * DatagramReceiver::receive first drains a queue left full by the previous batch, then polls the
 * socket and the optional wake descriptor in waits of at most waitMs until the call's time runs
 * out, and reads once more before reporting silence. A batch's data stays valid until the next
 * read.
 */
#include "core/reception/DatagramReceiver.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

// Capacity is at least 1. The default 64 slots of 131072 bytes take one 8388608-byte block; slot i
// starts i × datagramBytes into it.
DatagramBatch::DatagramBatch(int capacity, std::size_t datagramBytes)
    : capacity_(capacity < 1 ? 1 : capacity), datagramBytes_(datagramBytes),
      buffers_(new std::uint8_t[static_cast<std::size_t>(capacity_) * datagramBytes]),
      vectors_(capacity_), senders_(capacity_), headers_(capacity_) {
    for (int i = 0; i < capacity_; ++i) {
        vectors_[i].iov_base = buffers_.get() + static_cast<std::size_t>(i) * datagramBytes_;
        vectors_[i].iov_len = datagramBytes_;
    }
}

int DatagramBatch::readQueued(int socket) {
    // Headers are rebuilt on each read because recvmmsg overwrites the name length and message
    // length; without resetting msg_namelen a shorter sender address from the last read would cut
    // the next one.
    for (int i = 0; i < capacity_; ++i) {
        msghdr& header = headers_[i].msg_hdr;
        header = {};
        header.msg_name = &senders_[i];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &vectors_[i];
        header.msg_iovlen = 1;
        headers_[i].msg_len = 0;
    }
    size_ = 0;
    const int read = ::recvmmsg(socket, headers_.data(), static_cast<unsigned>(capacity_),
                                MSG_DONTWAIT, nullptr);
    if (read < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    size_ = read;
    return read;
}

ReceivedDatagram DatagramBatch::operator[](int i) const {
    ReceivedDatagram d;
    d.data = static_cast<const std::uint8_t*>(vectors_[i].iov_base);
    d.size = headers_[i].msg_len;
    // The sender is filled in only when a whole IPv4 address came back; otherwise the source stays
    // default.
    if (headers_[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in) &&
        senders_[i].sin_family == AF_INET) {
        d.source.address = ntohl(senders_[i].sin_addr.s_addr);
        d.source.port = ntohs(senders_[i].sin_port);
    }
    return d;
}

bool DatagramBatch::hasTraffic() const {
    for (int i = 0; i < size_; ++i)
        if (headers_[i].msg_len > 0)
            return true;
    return false;
}

bool DatagramReceiver::readBatch(int socket, bool& failed) {
    const int read = batch_.readQueued(socket);
    if (read < 0) {
        // Interrupted: the next wait tries again.
        failed = errno != EINTR;
        queueMayHoldMore_ = false;
        return false;
    }
    // A full batch means more may be waiting, so the next call reads before it polls.
    queueMayHoldMore_ = read == batch_.capacity();
    for (int i = 0; i < read; ++i)
        empty_ += batch_[i].size == 0 ? 1 : 0;
    return batch_.hasTraffic();
}

ReceiveResult DatagramReceiver::receive(int socket, int wakeFd, const ReceptionTiming& timing) {
    using Clock = std::chrono::steady_clock;
    bool failed = false;
    if (queueMayHoldMore_) {
        if (readBatch(socket, failed))
            return ReceiveResult::Datagrams;
        if (failed)
            return ReceiveResult::Error;
    }
    const auto callEnd =
        Clock::now() + std::chrono::milliseconds(std::int64_t{timing.waitMs} * timing.waitsPerCall);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(callEnd - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd watched[2] = {{socket, POLLIN | POLLPRI, 0}, {wakeFd, POLLIN, 0}};
        // A negative wake descriptor is left out of the poll.
        const nfds_t count = wakeFd >= 0 ? 2 : 1;
        const int ready =
            ::poll(watched, count, static_cast<int>(std::min<std::int64_t>(left, timing.waitMs)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReceiveResult::Error;
        }
        if (ready == 0)
            continue;
        // The wake-up is checked before the socket, so when both are ready the caller is woken and
        // the datagrams stay queued for the next call.
        if (count == 2 && (watched[1].revents & POLLIN))
            return ReceiveResult::Woken;
        // Readiness without a datagram (one dropped for a bad checksum) or a
        // batch of empty datagrams: wait on for the rest of the call.
        if (readBatch(socket, failed))
            return ReceiveResult::Datagrams;
        if (failed)
            return ReceiveResult::Error;
    }
    // The time ran out: whatever arrived at the very end is still read, so
    // only a call that truly brought nothing counts as silence.
    if (readBatch(socket, failed))
        return ReceiveResult::Datagrams;
    return failed ? ReceiveResult::Error : ReceiveResult::Silence;
}

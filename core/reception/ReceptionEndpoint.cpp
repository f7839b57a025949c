/*
 * Holds the receiving socket's handle in an atomic and its last open failure under a mutex. reopen
 * closes any socket, takes one snapshot of the settings, opens through openReceiveSocket, keeps
 * that attempt's failure line and writes back an interface index the set-up corrected. close
 * exchanges the handle for kInvalidSocket, so each handle is closed once.
 */
#include "core/reception/ReceptionEndpoint.h"

#include "core/oplog/OperationalLog.h"

#include <sys/socket.h>

ReceptionEndpoint::ReceptionEndpoint(UserMessages& messages, InterfaceQueries queries,
                                     BestInterfaceQuery bestInterface)
    : messages_(messages), interfaces_(std::move(queries)),
      bestInterface_(std::move(bestInterface)) {}

ReceptionEndpoint::~ReceptionEndpoint() {
    close("at exit");
}

void ReceptionEndpoint::enumerateInterfaces() {
    const std::int32_t seen = settings_.remoteNetworkInterface();
    std::int32_t chosen = seen;
    interfaces_.enumerateInterfaces(chosen, messages_);
    // Written back only when enumeration changed the index, together with the value it replaces.
    if (chosen != seen)
        settings_.correctRemoteNetworkInterface(seen, chosen);
}

bool ReceptionEndpoint::reopen(bool showMessages) {
    close("to open it again for the current settings");
    const ReceptionSettings current = settings_.get();
    std::int32_t chosen = current.RemoteNetworkInterface;
    std::string failure;
    SocketSetupContext context{interfaces_, chosen, messages_, bestInterface_, &failure};
    int handle = kInvalidSocket;
    bool opened =
        openReceiveSocket(handle, current.RemoteAddress, current.RemotePort, showMessages, context);
    {
        std::lock_guard lock(failureMutex_);
        // The set-up empties the line on success, so a good open clears the previous failure.
        lastOpenFailure_ = std::move(failure);
    }
    if (chosen != current.RemoteNetworkInterface)
        settings_.correctRemoteNetworkInterface(current.RemoteNetworkInterface, chosen);
    // On failure the handle is kInvalidSocket, set first by openReceiveSocket, so the endpoint
    // reads as closed.
    socket_.store(handle);
    return opened;
}

void ReceptionEndpoint::close(std::string_view reason) {
    int handle = socket_.exchange(kInvalidSocket);
    if (handle == kInvalidSocket)
        return;
    closeReceiveSocket(handle);
    oplog::info(oplog::Area::Socket, "Socket closed " + std::string(reason));
}

int ReceptionEndpoint::usableReceiveBuffer() const {
    int fd = socket();
    if (fd == kInvalidSocket)
        return 0;
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size / 2; // Linux reports twice the size, counting its own bookkeeping
}

std::string ReceptionEndpoint::lastOpenFailure() const {
    std::lock_guard lock(failureMutex_);
    return lastOpenFailure_;
}

bool ReceptionEndpoint::waitingToOpen() const {
    std::lock_guard lock(failureMutex_);
    // True only after a failed open attempt left no socket; an endpoint closed without an attempt
    // reports false.
    return !isOpen() && !lastOpenFailure_.empty();
}

std::string networkWaitText(bool open, const std::string& failure) {
    if (open || failure.empty())
        return {};
    return "waiting for the network: " + failure + " - trying again every few seconds";
}

#pragma once

#include "core/reception/NetworkInterfaces.h"
#include "core/reception/ReceivingSocket.h"
#include "core/reception/ReceptionSettings.h"
#include "core/reception/UserMessages.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

// The application's network side: the reception settings, the interface list
// and the receiving socket. While a receive thread runs, only that thread
// opens, closes or reads the socket; other threads ask it through the
// ReceiveThread (requestReopen).
// What the wall says while the socket cannot be opened; empty while it is
// open or before a first failure.
std::string networkWaitText(bool open, const std::string& failure);

class ReceptionEndpoint {
  public:
    explicit ReceptionEndpoint(UserMessages& messages = UserMessages::silent(),
                               InterfaceQueries queries = InterfaceQueries::system(),
                               BestInterfaceQuery bestInterface = &kernelBestInterface);
    ~ReceptionEndpoint();
    ReceptionEndpoint(const ReceptionEndpoint&) = delete;
    ReceptionEndpoint& operator=(const ReceptionEndpoint&) = delete;

    SharedReceptionSettings& settings() { return settings_; }
    const NetworkInterfaceList& interfaces() const { return interfaces_; }
    UserMessages& messages() { return messages_; }

    // Rebuilds the interface list and corrects RemoteNetworkInterface.
    void enumerateInterfaces();
    // Closes a valid socket, then opens one for the current settings.
    bool reopen(bool showMessages);
    // Closes a valid socket; the operational log gets the reason.
    void close(std::string_view reason = "on request");

    int socket() const { return socket_.load(); }
    bool isOpen() const { return socket() != kInvalidSocket; }
    // The receive buffer the open socket's datagrams may fill, bytes (half
    // of what Linux reports); 0 when closed.
    int usableReceiveBuffer() const;
    // Why the last open failed (its operational log line); empty once one
    // succeeded, and before the first attempt. Safe from any thread.
    std::string lastOpenFailure() const;
    // Closed because its last open failed (a held port, no route yet): the
    // wall then says why it waits, not that the measuring system went
    // silent. Safe from any thread.
    bool waitingToOpen() const;

  private:
    UserMessages& messages_;
    SharedReceptionSettings settings_;
    NetworkInterfaceList interfaces_;
    BestInterfaceQuery bestInterface_;
    // Atomic only so that observers (tests, the program's status) may read it.
    std::atomic<int> socket_{kInvalidSocket};
    mutable std::mutex failureMutex_;
    std::string lastOpenFailure_;
};

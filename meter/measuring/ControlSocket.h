#pragma once

#include "core/threads/StopWake.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace meter {

// The meter's local command socket: a Unix stream socket that only the
// meter's own user may use (mode 0600, and the peer's user id is checked).
// A request is the command's words separated by zero bytes; the reply is one
// line starting with "OK" or "ERROR". Several clients are served at once, and
// each request has a deadline as a whole (not per read), so a client that
// trickles its bytes never holds up another one.
class ControlServer {
  public:
    using Handler = std::function<std::string(const std::vector<std::string>& words)>;

    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds `path` and serves requests on a thread of its own. A stale socket
    // left by a meter that died is replaced; one that answers, or a file that
    // is not a socket, is refused.
    bool start(const std::string& path, Handler handler, std::string& error);
    void stop();

    // How long a client has to send its whole request.
    static constexpr int kRequestDeadlineMs = 1000;
    // Clients served at once; one more is turned away with a reply.
    static constexpr std::size_t kMaxClients = 16;

  private:
    struct Client;
    void serve();
    void acceptClient(std::vector<Client>& clients);
    // False when the client is done with (answered or gone).
    bool readFrom(Client& client);
    void answer(const Client& client, bool complete);

    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    StopWake stopWake_;
    std::thread thread_;
};

// A longer request is refused without being read further.
inline constexpr std::size_t kMaxControlRequest = 4096;

// The words of one request: each ends with a zero byte (the last one may
// also end with the request), so an empty word survives between two zeros.
std::vector<std::string> splitControlRequest(const std::string& request);
// The request that carries `words`; none of them may hold a zero byte.
std::string joinControlRequest(const std::vector<std::string>& words);

// $XDG_RUNTIME_DIR/quelvox-meter.sock; empty when the variable is unset.
std::string defaultControlPath();

// Sends one request and returns the reply; false (with the reason in
// `reply`) when no meter answers at `path`.
bool sendControlRequest(const std::string& path, const std::vector<std::string>& words,
                        std::string& reply);

} // namespace meter

/*
 * Serves and sends commands over a local stream socket. A client writes its words, each followed
 * by a zero byte, shuts down its writing side and reads the reply to end of stream; the server
 * takes that end of stream as the end of the request. ControlServer::start binds and listens, then
 * one worker thread runs serve(), which polls the listener, the stop descriptor and every client,
 * collects requests through readFrom and replies through answer, which calls the handler given to
 * start. stop() wakes and joins that thread, closes the socket and removes its path.
 */
#include "meter/measuring/ControlSocket.h"

#include "core/threads/WorkerThread.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace meter {
namespace {

bool makeAddress(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    // The check is >= because the terminating zero must fit inside sun_path as well; the memcpy
    // copies size + 1 bytes to include it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "control socket path is empty or too long: '" + path + "'";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// -1 when the path does not fit, no socket can be made, or nothing accepts a connection there.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    std::string ignored;
    if (!makeAddress(path, address, ignored))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; after a partial send the
        // loop sends the rest, and EINTR is retried.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads to the end of the stream or `limit` bytes; false when it is longer.
bool readAll(int fd, std::string& data, std::size_t limit) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buffer, std::size_t(n));
        // The limit is checked after each append: with 65536, reading fails as soon as the total
        // passes 65536 bytes.
        if (data.size() > limit)
            return false;
    }
}

} // namespace

std::string defaultControlPath() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty XDG_RUNTIME_DIR yields an empty path, which the callers report as having
    // no default.
    return dir && *dir ? std::string(dir) + "/quelvox-meter.sock" : std::string();
}

ControlServer::~ControlServer() {
    stop();
}

bool ControlServer::start(const std::string& path, Handler handler, std::string& error) {
    sockaddr_un address{};
    if (!makeAddress(path, address, error))
        return false;
    struct stat existing {};
    // lstat judges a symbolic link at the path itself, not what it points to.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = path + " exists and is not a socket";
            return false;
        }
        // A socket that accepts a connection belongs to a live meter and is left alone; one that
        // refuses is stale and is removed so bind can create it again.
        if (const int fd = connectTo(path); fd >= 0) {
            ::close(fd);
            error = "another meter answers at " + path;
            return false;
        }
        ::unlink(path.c_str()); // left by a meter that died
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("cannot create the control socket: ") + std::strerror(errno);
        stop();
        return false;
    }
    // The serving thread waits in poll(): a stop must reach it there.
    if (!stopWake_.hasDescriptor()) {
        error = "cannot create the control socket: no descriptor left for its stop";
        stop();
        return false;
    }
    // Owner-only from the first moment: no window in which others could connect.
    const mode_t old = ::umask(0177);
    // A umask of 0177 strips every permission but owner read and write from the file bind creates;
    // the old mask is restored right after, because umask applies to the whole process.
    const int bound =
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    // errno comes from whichever of bind or listen failed; up to 8 pending connections wait in the
    // kernel queue.
    if (bound != 0 || ::listen(listenFd_, 8) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        stop();
        return false;
    }
    path_ = path;
    handler_ = std::move(handler);
    stopWake_.reset();
    // serve() reads listenFd_ and handler_ on its own thread; both are set before it starts, and
    // stop() joins it before the socket is closed.
    thread_ = startWorkerThread([this] { serve(); });
    return true;
}

void ControlServer::stop() {
    // stop() is also called by the failure paths of start() and by the destructor, so it must cope
    // with a server that has no thread, no socket or no path yet.
    if (thread_.joinable()) {
        stopWake_.requestStop();
        thread_.join();
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    // path_ is set only when start() succeeds, so a failed start never removes the file at the
    // path.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

// A client's fd is non-blocking; deadlineMs is when a request still incomplete is refused, and
// tooLong marks one that passed kMaxControlRequest.
struct ControlServer::Client {
    int fd = -1;
    std::string request;
    std::int64_t deadlineMs = 0;
    bool tooLong = false;
};

namespace {

std::int64_t monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

void ControlServer::serve() {
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    while (!stopWake_.stopRequested()) {
        // Slots 0 and 1 are fixed as the listener and the stop descriptor, so client i sits at
        // fds[i + 2]; the list is rebuilt each pass because the clients change.
        fds.assign({{listenFd_, POLLIN, 0}, {stopWake_.descriptor(), POLLIN, 0}});
        if (clients.size() >= kMaxClients)
            fds[0].events = 0; // the others wait in the listen queue meanwhile
        // The poll waits until the nearest client deadline, or without limit (-1) when there are
        // no clients: deadlines 300 ms and 800 ms ahead give a 300 ms wait.
        std::int64_t wait = -1;
        const std::int64_t now = monotonicMs();
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            const std::int64_t left = std::max<std::int64_t>(0, c.deadlineMs - now);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        // EINTR only repeats the pass; any other poll error ends the serving thread.
        if (::poll(fds.data(), fds.size(), int(wait)) < 0 && errno != EINTR)
            break;
        if (stopWake_.stopRequested())
            break;
        if (fds[1].revents)
            stopWake_.takeWake(); // nothing but a stop is asked of this thread
        const std::int64_t after = monotonicMs();
        std::vector<Client> open;
        // The clients are handled in the order of fds, and a new one is accepted only afterwards,
        // so the indexes still match this pass's poll results.
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            bool keep = true;
            if (fds[i + 2].revents)
                keep = readFrom(c);
            else if (after >= c.deadlineMs) {
                answer(c, false);
                keep = false;
            }
            if (keep)
                open.push_back(c);
            else
                ::close(c.fd);
        }
        clients.swap(open);
        if (fds[0].revents & POLLIN)
            acceptClient(clients);
    }
    for (const Client& c : clients)
        ::close(c.fd);
}

void ControlServer::acceptClient(std::vector<Client>& clients) {
    // SOCK_NONBLOCK lets readFrom drain what has arrived and stop at EAGAIN without holding up the
    // single serving thread.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // The deadline counts from the moment of acceptance, not from the last byte received.
    clients.push_back({fd, {}, monotonicMs() + kRequestDeadlineMs, false});
}

bool ControlServer::readFrom(Client& client) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // true keeps the client open for more, false closes it after any answer has been sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // more to come
        if (n < 0)
            return false; // the client is gone
        // End of stream means the client has shut down its writing side: the request is whole and
        // is answered now.
        if (n == 0) {
            answer(client, true);
            return false;
        }
        client.request.append(buffer, std::size_t(n));
        // A request past kMaxControlRequest is refused at once, without waiting for the rest.
        if (client.request.size() > kMaxControlRequest) {
            client.tooLong = true;
            answer(client, false);
            return false;
        }
    }
}

void ControlServer::answer(const Client& client, bool complete) {
    // The request is read before any refusal, so the refusal reaches the
    // client instead of a reset connection. The reply is one short line: it
    // fits the socket's buffer, so the non-blocking send does not wait.
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the user id of the connecting process; only the meter's own effective user
    // is served, and this check comes before the other refusals.
    if (::getsockopt(client.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid()) {
        writeAll(client.fd, "ERROR only the meter's own user may control it\n");
        return;
    }
    if (client.tooLong) {
        writeAll(client.fd, "ERROR the request is longer than 4096 bytes\n");
        return;
    }
    if (!complete) {
        writeAll(client.fd, "ERROR the request did not arrive whole within 1 s\n");
        return;
    }
    // The handler runs on the serving thread, so a slow handler delays every other client; an
    // empty reply becomes a single newline.
    std::string reply = handler_(splitControlRequest(client.request));
    if (reply.empty() || reply.back() != '\n')
        reply += '\n';
    writeAll(client.fd, reply);
}

// Splits at each zero byte, and the zero after the last word adds no empty word: "a\0b\0" gives
// {a, b}, "a\0\0b" gives {a, "", b}, and "a" without a zero gives {a}.
std::vector<std::string> splitControlRequest(const std::string& request) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < request.size()) {
        std::size_t end = request.find('\0', begin);
        if (end == std::string::npos)
            end = request.size();
        words.push_back(request.substr(begin, end - begin));
        begin = end + 1;
    }
    return words;
}

// The inverse of splitControlRequest: every word, the last one too, is followed by a zero byte.
std::string joinControlRequest(const std::vector<std::string>& words) {
    std::string request;
    for (const std::string& w : words) {
        request += w;
        request += '\0';
    }
    return request;
}

bool sendControlRequest(const std::string& path, const std::vector<std::string>& words,
                        std::string& reply) {
    reply.clear();
    const int fd = connectTo(path);
    if (fd < 0) {
        reply = "no meter answers at " + path + ": " + std::strerror(errno);
        return false;
    }
    // shutdown(SHUT_WR) sends the end of stream that tells the server the request is whole; the
    // reply is then read until the server closes, up to 64 KiB.
    bool ok = writeAll(fd, joinControlRequest(words)) && ::shutdown(fd, SHUT_WR) == 0 &&
              readAll(fd, reply, 65536);
    ::close(fd);
    // Any failure after connecting, a reply over the limit among them, gives this one message and
    // false.
    if (!ok)
        reply = "the meter did not answer";
    return ok;
}

} // namespace meter

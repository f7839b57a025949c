#include "meter/measuring/ControlSocket.h"
#include "tests/support/SkipRule.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct ControlSocketTest : ::testing::Test {
    std::filesystem::path dir;
    std::string path;
    void SetUp() override {
        char pattern[] = "/tmp/meter-ctl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "meter.sock").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static meter::ControlServer::Handler echo() {
        return [](const std::vector<std::string>& words) {
            std::string reply = "OK";
            for (const auto& w : words)
                reply += " [" + w + "]";
            return reply;
        };
    }
};

using namespace std::string_literals;

struct RequestCase {
    std::string request;
    std::vector<std::string> words;
};

// The words as the server reads them, and the request the client writes for
// them: every word ends with a zero byte, so empty words keep their place.
TEST(ControlRequest, SplitIntoWordsAndJoinedBack) {
    const RequestCase cases[] = {
        {"", {}},
        {"status\0"s, {"status"}},
        {"start\0News\0E 1\0Name # with\nlines\0"s, {"start", "News", "E 1", "Name # with\nlines"}},
        {"\0"s, {""}},
        {"\0\0"s, {"", ""}},
        {"start\0\0x\0"s, {"start", "", "x"}},
    };
    for (const RequestCase& c : cases) {
        EXPECT_EQ(meter::splitControlRequest(c.request), c.words) << c.request;
        EXPECT_EQ(meter::joinControlRequest(c.words), c.request) << c.request;
    }
    // A last word without its zero byte (a client that did not end it) still counts.
    EXPECT_EQ(meter::splitControlRequest("stop\0News"s),
              (std::vector<std::string>{"stop", "News"}));
    EXPECT_EQ(meter::splitControlRequest("status"), (std::vector<std::string>{"status"}));
}

TEST_F(ControlSocketTest, WordsArriveWholeAndTheSocketIsOwnerOnly) {
    meter::ControlServer server;
    std::string error, reply;
    ASSERT_TRUE(server.start(path, echo(), error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(
        meter::sendControlRequest(path, {"start", "News", "E 1", "Name # with\nlines"}, reply));
    EXPECT_EQ(reply, "OK [start] [News] [E 1] [Name # with\nlines]\n");
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(meter::sendControlRequest(path, {"status"}, reply));
}

TEST_F(ControlSocketTest, StaleSocketReplacedLiveOneAndOtherFilesRefused) {
    std::string error;
    {
        meter::ControlServer first;
        ASSERT_TRUE(first.start(path, echo(), error)) << error;
        meter::ControlServer second;
        EXPECT_FALSE(second.start(path, echo(), error));
        EXPECT_EQ(error, "another meter answers at " + path);
    }
    // A socket file left behind by a meter that died.
    {
        const pid_t child = ::fork();
        if (child == 0) {
            meter::ControlServer dying;
            std::string e;
            dying.start(path, echo(), e);
            ::_exit(0); // no clean-up: the file stays
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    meter::ControlServer again;
    EXPECT_TRUE(again.start(path, echo(), error)) << error;
    again.stop();

    std::ofstream(path) << "not a socket";
    meter::ControlServer refused;
    EXPECT_FALSE(refused.start(path, echo(), error));
    EXPECT_EQ(error, path + " exists and is not a socket");
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not a socket");
}

int connectRaw(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The reply on `fd` once the server sent it and closed; waits at most `seconds`.
std::string replyOn(int fd, int seconds) {
    std::string reply;
    char buffer[256];
    for (int i = 0; i < seconds * 10; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, std::size_t(n));
    }
    return reply;
}

// One client at a time, with a 1 s timeout per read: a client sending a
// byte every 0.8 s held every other one (ctl status waited 7.5 s, and could
// for an hour). Now clients are served side by side, and each request has
// one deadline for the whole of it.
TEST_F(ControlSocketTest, SlowClientsHoldUpNoOneAndMeetTheirDeadline) {
    meter::ControlServer server;
    std::string error;
    ASSERT_TRUE(server.start(path, echo(), error)) << error;
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(connectRaw(path));
        ASSERT_GE(slow.back(), 0);
        ASSERT_EQ(::send(slow.back(), "st", 2, MSG_NOSIGNAL), 2);
    }
    // Served while the slow ones are still connected and unanswered.
    std::string reply;
    ASSERT_TRUE(meter::sendControlRequest(path, {"status"}, reply));
    EXPECT_EQ(reply, "OK [status]\n");

    // A client that keeps trickling is answered with a refusal once its
    // request's deadline passes, however often it sends (at most 40 bytes
    // over 8 s here, four times the deadline, so the loop is bounded).
    std::string trickled;
    for (int i = 0; i < 40 && trickled.empty(); ++i) {
        ::send(slow[0], "a", 1, MSG_NOSIGNAL);
        pollfd p{slow[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0)
            trickled = replyOn(slow[0], 1);
    }
    EXPECT_EQ(trickled, "ERROR the request did not arrive whole within 1 s\n");
    for (std::size_t i = 1; i < slow.size(); ++i)
        EXPECT_EQ(replyOn(slow[i], 5), "ERROR the request did not arrive whole within 1 s\n");
    for (const int fd : slow)
        ::close(fd);
    // A request longer than the limit is refused, the server goes on.
    const int big = connectRaw(path);
    ASSERT_GE(big, 0);
    const std::string request(meter::kMaxControlRequest + 10, 'x');
    ::send(big, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(replyOn(big, 5), "ERROR the request is longer than 4096 bytes\n");
    ::close(big);
    ASSERT_TRUE(meter::sendControlRequest(path, {"status"}, reply));
    EXPECT_EQ(reply, "OK [status]\n");
}

// Another user who can reach the socket (a folder opened up by mistake) is
// still refused.
TEST_F(ControlSocketTest, OtherUserRefused) {
    // CI runs as root, so there this always runs.
    if (::geteuid() != 0)
        QUELVOX_SKIP_OUTSIDE_CI("needs root to act as another user");
    meter::ControlServer server;
    std::string error;
    ASSERT_TRUE(server.start(path, echo(), error)) << error;
    ::chmod(dir.c_str(), 0777);
    ::chmod(path.c_str(), 0666);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        std::string reply;
        meter::sendControlRequest(path, {"stop", "News"}, reply);
        [[maybe_unused]] auto n = ::write(pipeFds[1], reply.data(), reply.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[256] = {};
    [[maybe_unused]] auto n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(std::string(buffer), "ERROR only the meter's own user may control it\n");
}

} // namespace

// The receiving socket, opened for real inside the test's private network
// namespace (loopback only, multicast routed to it).
#include "core/reception/ReceptionEndpoint.h"

#include "tests/core/reception/NetworkTestSupport.h"
#include "tests/core/reception/RecordedLog.h"
#include "tests/support/PrivateNetwork.h"
#include "tools/simulator/Sender.h"
#include "tools/simulator/Simulation.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

using testnet::ip;
using Shown = std::vector<std::pair<std::string, std::string>>;

// Fixture for every socket test: each test gets a fresh endpoint whose shown messages land in
// `messages`, and SetUp runs REQUIRE_PRIVATE_NETWORK before any socket is opened.
class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

    // Builds fresh settings with only address, port and interface changed, stores them, and only
    // then reopens, returning reopen's result. The default interface of -1 matches the "Automatic"
    // row of InterfaceChoice below.
    bool open(const std::string& address, std::int32_t port, bool showMessages,
              std::int32_t networkInterface = -1) {
        ReceptionSettings settings;
        settings.RemoteAddress = address;
        settings.RemotePort = port;
        settings.RemoteNetworkInterface = networkInterface;
        endpoint.settings().set(settings);
        return endpoint.reopen(showMessages);
    }

    // Declared before `endpoint` on purpose: members are built in declaration order, so the
    // recorder exists when the endpoint takes a reference to it, and it is destroyed after the
    // endpoint.
    testnet::RecordedMessages messages;
    ReceptionEndpoint endpoint{messages};
};

// One row for buildAddress: `result` is the expected return code (0 or -1 in the rows below), and
// `expected` is read only when it is 0, hence nullptr in the failing rows.
struct AddressCase {
    const char* label;
    const char* address;
    int port;
    int result;
    const char* expected; // dotted, when the result is 0
};

class BuildAddress : public SocketTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(BuildAddress, TextAndPortGiveTheSocketAddress) {
    const AddressCase& c = GetParam();
    sockaddr_in out{};
    // A nonzero starting port, so that on success the check against c.port shows that buildAddress
    // overwrote it.
    out.sin_port = 77;
    ASSERT_EQ(buildAddress(out, c.address, c.port), c.result);
    // Checked in every row, failures included, so the family is expected to be set even when the
    // call returns -1.
    EXPECT_EQ(out.sin_family, AF_INET);
    if (c.result == 0) {
        EXPECT_EQ(out.sin_addr.s_addr, ip(c.expected));
        // ntohs turns the stored network-order port back into a host number; for example, the
        // "AllOnes" row must give 65535 back.
        EXPECT_EQ(ntohs(out.sin_port), c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildAddress,
    ::testing::Values(AddressCase{"Empty", "", 1234, 0, "0.0.0.0"},
                      AddressCase{"Group", "239.100.1.1", 1234, 0, "239.100.1.1"},
                      AddressCase{"Unicast", "127.0.0.1", 0, 0, "127.0.0.1"},
                      AddressCase{"AllOnes", "255.255.255.255", 65535, 0, "255.255.255.255"},
                      AddressCase{"HostName", "localhost", 80, 0, "127.0.0.1"},
                      AddressCase{"UnknownName", "no-such-host.invalid", 1234, -1, nullptr},
                      AddressCase{"PortTooLarge", "127.0.0.1", 65536, -1, nullptr},
                      AddressCase{"NegativePort", "", -1, -1, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MulticastText, OnlyDottedGroupAddressesCount) {
    EXPECT_TRUE(isMulticastText("239.100.1.1"));
    EXPECT_TRUE(isMulticastText("224.0.0.1"));
    EXPECT_FALSE(isMulticastText("240.0.0.1"));
    EXPECT_FALSE(isMulticastText("223.255.255.255"));
    EXPECT_FALSE(isMulticastText(""));
    EXPECT_FALSE(isMulticastText("group.example")); // names never count, whatever they resolve to
}

// Linux grants twice the request; without the right to force it, the request
// is capped by net.core.rmem_max first.
int expectedReceiveBuffer() {
    // If the file cannot be read, rmemMax stays 0 and the expectation becomes 0, which the
    // EXPECT_GE below then always meets.
    long rmemMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmemMax;
    // Worked example: with rmem_max at 212992 and a larger request, the expected figure is 2 *
    // 212992 = 425984.
    return 2 * static_cast<int>(std::min<long>(receiving::kReceiveBufferBytes, rmemMax));
}

// `address` is the setting, `sendTo` is where the test datagram goes, `boundTo` is the local
// address the socket must report, and `broadcast` and `reuse` are the expected option values.
struct ConfigurationCase {
    const char* label;
    const char* address;
    const char* sendTo;
    const char* boundTo;
    int broadcast;
    int reuse; // shared with other sockets: a group's, or broadcasts
};

class SocketConfiguration : public SocketTest,
                            public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(SocketConfiguration, BindsAsConfiguredAndReceives) {
    const ConfigurationCase& c = GetParam();
    // Messages are on, so anything shown while opening would reach `messages` and fail the next
    // check.
    ASSERT_TRUE(open(c.address, 1234, true));
    EXPECT_TRUE(messages.shown().empty());
    const int fd = endpoint.socket();
    sockaddr_in local = testnet::boundAddress(fd);
    EXPECT_EQ(local.sin_addr.s_addr, ip(c.boundTo));
    EXPECT_EQ(ntohs(local.sin_port), 1234);
    EXPECT_EQ(testnet::intOption(fd, SOL_SOCKET, SO_BROADCAST), c.broadcast);
    EXPECT_EQ(testnet::intOption(fd, SOL_SOCKET, SO_REUSEADDR), c.reuse);
    // Not an equality check, because a process allowed to force the size gets more than the
    // capped, doubled figure.
    EXPECT_GE(testnet::intOption(fd, SOL_SOCKET, SO_RCVBUF), expectedReceiveBuffer());

    // The four bytes must come back unchanged from the address the row names.
    ASSERT_TRUE(testnet::sendDatagram(c.sendTo, 1234, {1, 4, 0, 1}));
    auto got = testnet::receiveDatagram(fd);
    ASSERT_TRUE(got.has_value()) << "nothing received from " << c.sendTo;
    EXPECT_EQ(*got, (std::vector<std::uint8_t>{1, 4, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketConfiguration,
    ::testing::Values(
        ConfigurationCase{"DefaultGroup", "239.100.1.1", "239.100.1.1", "239.100.1.1", 0, 1},
        ConfigurationCase{"EmptyMeansAnyWithBroadcast", "", "127.0.0.1", "0.0.0.0", 1, 1},
        ConfigurationCase{"Unicast", "127.0.0.1", "127.0.0.1", "127.0.0.1", 0, 0},
        ConfigurationCase{"HostName", "localhost", "127.0.0.1", "127.0.0.1", 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SocketTest, DefaultSettingsReceiveEveryKindFromTheSimulator) {
    ASSERT_TRUE(open("239.100.1.1", 1234, true));
    sim::Sender sender;
    std::string error;
    // Empty sender settings: its default destination must reach this endpoint's group and port for
    // the test to pass.
    ASSERT_TRUE(sender.open({}, error)) << error;
    sim::SimulationConfig config;
    config.services = 8;
    config.programmeSeconds = 5.0;
    sim::Simulation simulation(config);

    // Holds the first byte of each received datagram; all four values from 1 to 4 must turn up by
    // the end.
    std::set<int> kinds;
    std::size_t sent = 0, received = 0;
    // Each datagram is read before the next is sent: no queue can overflow.
    simulation.advanceTo(12.0, [&](const sim::Datagram& d) {
        // An ASSERT inside the lambda returns only from the lambda, so one failed datagram ends
        // that call but not the simulation; the count check after the loop catches it.
        ASSERT_TRUE(sender.send(d));
        ++sent;
        auto got = testnet::receiveDatagram(endpoint.socket());
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, d);
        kinds.insert((*got)[0]);
        ++received;
    });
    // `received` grows only when both asserts passed, so any datagram that was lost or refused
    // makes the counts differ.
    EXPECT_EQ(received, sent);
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(SocketTest, ASecondSocketOnTheSamePortStillBinds) {
    ASSERT_TRUE(open("239.100.1.1", 1234, true));
    testnet::RecordedMessages otherMessages;
    ReceptionEndpoint other(otherMessages);
    // Empty settings keep the defaults, which this test expects to be the same group and port as
    // the first socket, since both must hear one datagram.
    other.settings().set({});
    ASSERT_TRUE(other.reopen(true));
    EXPECT_TRUE(otherMessages.shown().empty());
    ASSERT_TRUE(testnet::sendDatagram("239.100.1.1", 1234, {0}));
    EXPECT_TRUE(testnet::receiveDatagram(endpoint.socket()).has_value());
    EXPECT_TRUE(testnet::receiveDatagram(other.socket()).has_value());
}

// Two viewers on one host, each for its own group on the same port (and a
// third one for broadcasts): Linux hands a socket bound to any address every
// group that some socket joined on its port, unless the socket says otherwise.
TEST_F(SocketTest, EachSocketHearsOnlyItsOwnGroup) {
    ASSERT_TRUE(open("239.100.1.1", 1234, true));
    // Built without a recorder and reopened with messages off; its port is left at the default,
    // which the rows below expect to be 1234.
    ReceptionEndpoint second;
    ReceptionSettings secondSettings;
    secondSettings.RemoteAddress = "239.100.2.2";
    second.settings().set(secondSettings);
    ASSERT_TRUE(second.reopen(false));
    ReceptionEndpoint broadcasts;
    ReceptionSettings anySettings;
    anySettings.RemoteAddress = "";
    broadcasts.settings().set(anySettings);
    ASSERT_TRUE(broadcasts.reopen(false));

    struct Heard {
        const char* sentTo;
        bool first, second, any;
    };
    for (const Heard& h :
         {Heard{"239.100.1.1", true, false, false}, Heard{"239.100.2.2", false, true, false},
          Heard{"239.100.3.3", false, false, false}}) {
        ASSERT_TRUE(testnet::sendDatagram(h.sentTo, 1234, {1, 2, 0, 0}));
        // The one expected receiver gets it first; the others are then asked
        // without waiting long, since loopback delivers to all at once.
        EXPECT_EQ(testnet::receiveDatagram(endpoint.socket(), h.first ? 1000 : 100).has_value(),
                  h.first)
            << h.sentTo;
        EXPECT_EQ(testnet::receiveDatagram(second.socket(), h.second ? 1000 : 100).has_value(),
                  h.second)
            << h.sentTo;
        // Always a short wait, because no row expects the any-address socket to receive a group
        // datagram.
        EXPECT_EQ(testnet::receiveDatagram(broadcasts.socket(), 100).has_value(), h.any)
            << h.sentTo;
    }
    // Which socket gets a unicast datagram is not fixed. The || stops at the first socket that has
    // it, so the later sockets are not asked at all.
    ASSERT_TRUE(testnet::sendDatagram("127.0.0.1", 1234, {1, 2, 0, 0}));
    EXPECT_TRUE(testnet::receiveDatagram(broadcasts.socket()).has_value() ||
                testnet::receiveDatagram(endpoint.socket(), 100).has_value() ||
                testnet::receiveDatagram(second.socket(), 100).has_value())
        << "unicast to the port still reaches one of them";
}

// `address` is the socket's setting, `sentTo` is the destination of one datagram on port 1234, and
// `heard` is whether the socket must receive it.
struct HeardCase {
    const char* label;
    const char* address; // the setting
    const char* sentTo;  // a datagram to the same port
    bool heard;
};

// 127.255.255.255 is the loopback network's broadcast address.
bool sendAllowingBroadcast(const char* address, int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    // The kernel refuses to send to a broadcast address unless SO_BROADCAST is set, so this sender
    // turns it on even for unicast and group destinations.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = ip(address);
    const std::uint8_t bytes[] = {1, 2, 0, 0};
    // Counts as sent only when all four bytes went out in one datagram; the socket is closed
    // either way.
    const bool sent = ::sendto(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
    return sent;
}

class OnlyWhatTheSettingNames : public SocketTest,
                                public ::testing::WithParamInterface<HeardCase> {};

// A viewer of a group once took every datagram sent to its port: broadcasts
// and unicast too, shown and logged as if they came from the group.
TEST_P(OnlyWhatTheSettingNames, IsHeard) {
    const HeardCase& c = GetParam();
    ASSERT_TRUE(open(c.address, 1234, false));
    ASSERT_TRUE(sendAllowingBroadcast(c.sentTo, 1234));
    // The long wait tolerates a slow delivery when the datagram is expected. The short wait keeps
    // the negative rows quick.
    EXPECT_EQ(testnet::receiveDatagram(endpoint.socket(), c.heard ? 1000 : 200).has_value(),
              c.heard);
}

// A group setting hears only its group. A unicast setting hears only its own address. The empty
// setting hears the loopback broadcast and unicast to any loopback address.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnlyWhatTheSettingNames,
    ::testing::Values(HeardCase{"GroupHearsItsGroup", "239.100.1.1", "239.100.1.1", true},
                      HeardCase{"GroupIgnoresUnicast", "239.100.1.1", "127.0.0.1", false},
                      HeardCase{"GroupIgnoresLoopbackBroadcast", "239.100.1.1", "127.255.255.255",
                                false},
                      HeardCase{"GroupIgnoresOtherUnicast", "239.100.1.1", "127.0.0.2", false},
                      HeardCase{"UnicastIgnoresTheGroup", "127.0.0.1", "239.100.1.1", false},
                      HeardCase{"UnicastIgnoresOtherAddress", "127.0.0.1", "127.0.0.2", false},
                      HeardCase{"EmptyHearsLoopbackBroadcast", "", "127.255.255.255", true},
                      HeardCase{"EmptyHearsUnicast", "", "127.0.0.2", true}),
    [](const auto& info) { return std::string(info.param.label); });

// `first` is opened through the fixture and `second` in another endpoint; `secondOpens` is whether
// the second bind must succeed.
struct SharedPortCase {
    const char* label;
    const char* first;
    const char* second;
    bool secondOpens;
};

class SharedPort : public SocketTest, public ::testing::WithParamInterface<SharedPortCase> {};

// Two viewers on one unicast address and port once both bound, each getting
// some of the datagrams; the second is now refused and says why. Viewers of a
// group (or of broadcasts) each get every datagram, so they may share.
TEST_P(SharedPort, OnlyWhereEveryViewerGetsEveryDatagram) {
    const SharedPortCase& c = GetParam();
    // Created before either open so it catches the refusal. It is the log's sink only while it
    // lives, and only one may live at a time.
    testlog::RecordedLog log;
    ASSERT_TRUE(open(c.first, 1234, false));
    testnet::RecordedMessages otherMessages;
    ReceptionEndpoint other(otherMessages);
    ReceptionSettings settings;
    settings.RemoteAddress = c.second;
    other.settings().set(settings);
    EXPECT_EQ(other.reopen(true), c.secondOpens);
    if (c.secondOpens) {
        EXPECT_TRUE(otherMessages.shown().empty());
        EXPECT_EQ(other.lastOpenFailure(), "");
        return;
    }
    // The shown text. lastOpenFailure adds " (address:1234: reason)", and the log line prefixes
    // that with "error reception.socket: ", the "level area: text" form RecordedLog writes.
    const std::string refused =
        "Could not bind socket: port 1234 of this address is in use by another program "
        "(another viewer?)";
    EXPECT_EQ(otherMessages.shown(), (Shown{{refused, kApplicationTitle}}));
    EXPECT_EQ(other.lastOpenFailure(),
              refused + " (" + c.second + ":1234: " + oplog::errnoText(EADDRINUSE) + ")");
    EXPECT_EQ(log.find("in use by another program"),
              "error reception.socket: " + other.lastOpenFailure());
}

// A unicast setting is refused beside the same unicast address or an any-address socket. Different
// unicast addresses, unicast beside a group, two of the same group, or two empty settings may
// share the port.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedPort,
    ::testing::Values(SharedPortCase{"SameUnicast", "127.0.0.1", "127.0.0.1", false},
                      SharedPortCase{"UnicastBesideBroadcasts", "", "127.0.0.1", false},
                      SharedPortCase{"UnicastBesideOtherUnicast", "127.0.0.2", "127.0.0.1", true},
                      SharedPortCase{"UnicastBesideAGroup", "239.100.1.1", "127.0.0.1", true},
                      SharedPortCase{"SameGroup", "239.100.1.1", "239.100.1.1", true},
                      SharedPortCase{"BroadcastsTwice", "", "", true}),
    [](const auto& info) { return std::string(info.param.label); });

// A port held by a program that does not share it: the failure names the
// system's reason in the log, and the set-up messages stay as they were.
TEST_F(SocketTest, AHeldPortFailsToBindWithTheReasonInTheLog) {
    testlog::RecordedLog log;
    // Bound to any address without SO_REUSEADDR, so the endpoint's bind must fail even though the
    // endpoint itself asks to share.
    int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(1234);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    EXPECT_FALSE(open("239.100.1.1", 1234, true));
    ::close(holder);
    // The shown message stays generic; only the log line carries the address, port and system
    // reason.
    EXPECT_EQ(messages.shown(), (Shown{{"Could not bind socket!", kApplicationTitle}}));
    EXPECT_EQ(log.find("Could not bind socket!"),
              "error reception.socket: Could not bind socket! (239.100.1.1:1234: " +
                  oplog::errnoText(EADDRINUSE) + ")");
    EXPECT_TRUE(open("239.100.1.1", 1234, true)) << "free again";
}

// The buffer the log names is what datagrams may fill: the 8 MB asked for
// where the process may force it (root), else as much as net.core.rmem_max
// allows, never the doubled figure Linux reports.
int expectedUsableBuffer() {
    // The request, in bytes; the log line below names the same figure.
    constexpr int kAsked = 8388608;
    // An effective user id of 0 is treated as able to force the full request.
    if (::geteuid() == 0)
        return kAsked;
    std::ifstream limitFile("/proc/sys/net/core/rmem_max");
    // If the file cannot be read, `limit` keeps kAsked, so the full request is expected. With
    // rmem_max at 212992, the result is 212992.
    long limit = kAsked;
    limitFile >> limit;
    return int(std::min<long>(kAsked, limit));
}

TEST_F(SocketTest, AnOpenedSocketIsLoggedWithItsBufferAndJoin) {
    testlog::RecordedLog log;
    ASSERT_TRUE(open("239.100.1.1", 1234, false));
    const int usable = expectedUsableBuffer();
    EXPECT_EQ(endpoint.usableReceiveBuffer(), usable);
    endpoint.close();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "info reception.socket: Socket open for 239.100.1.1:1234, bound to "
                  "239.100.1.1:1234; receive buffer " +
                      std::to_string(usable) + " bytes usable for datagrams (8388608 asked)",
                  "info reception.socket: Socket joined group 239.100.1.1 on 127.0.0.1 "
                  "(automatic choice)",
                  "info reception.socket: Socket closed on request"}));
}

struct RefusedCase {
    const char* label;
    const char* address;
    std::int32_t port;
};

class RefusedAddress : public SocketTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAddress, NoSocketAndOneMessageOnlyWhenMessagesAreOn) {
    // A new endpoint and recorder on each pass, so messages from the first pass cannot show up in
    // the second.
    for (bool showMessages : {true, false}) {
        testnet::RecordedMessages recorded;
        ReceptionEndpoint refused(recorded);
        ReceptionSettings settings;
        settings.RemoteAddress = GetParam().address;
        settings.RemotePort = GetParam().port;
        refused.settings().set(settings);
        EXPECT_FALSE(refused.reopen(showMessages));
        // A refused address must leave no socket open behind the failed reopen.
        EXPECT_FALSE(refused.isOpen());
        Shown expected;
        if (showMessages)
            expected.emplace_back("Could not build (source)Address", kApplicationTitle);
        EXPECT_EQ(recorded.shown(), expected) << "messages " << showMessages;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAddress,
    ::testing::Values(RefusedCase{"UnresolvableName", "no-such-host.invalid", 1234},
                      // Its low 16 bits would be port 4464, which nobody asked for.
                      RefusedCase{"PortAbove65535", "", 70000},
                      RefusedCase{"NegativePortOnGroup", "239.100.1.1", -5}),
    [](const auto& info) { return std::string(info.param.label); });

// A 10 MB RemoteAddress once held the start for 18 s in the resolver and
// wrote 10 MB log lines. No host name is longer than 253 characters: a longer
// text is refused unasked, and every failure quotes at most 64 characters.
struct LongNameCase {
    const char* label;
    // A std::string rather than const char*, since the rows are built at run time, one of them 10
    // MB long.
    std::string address;
    std::string cause;
};

// gtest prints parameters in test names and failures; printing only the label keeps the 10 MB
// address out of the output.
void PrintTo(const LongNameCase& c, std::ostream* out) {
    *out << c.label;
}

class LongName : public SocketTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongName, IsRefusedAndQuotedShort) {
    ReceptionSettings settings;
    settings.RemoteAddress = GetParam().address;
    settings.RemotePort = 1234;
    endpoint.settings().set(settings);
    EXPECT_FALSE(endpoint.reopen(false));
    // Every row's address is longer than 64 characters, so each is cut to 64, followed by the
    // marker bytes, then ":1234: " and the cause.
    EXPECT_EQ(endpoint.lastOpenFailure(), "Could not build (source)Address (" +
                                              GetParam().address.substr(0, 64) +
                                              "\xE2\x80\xA6:1234: " + GetParam().cause + ")");
}

// 63 + 1 + 63 + 1 + 63 + 1 + 53 + 8 = 253 characters, in labels a name may have.
const std::string k253 = std::string(63, 'x') + "." + std::string(63, 'x') + "." +
                         std::string(63, 'x') + "." + std::string(53, 'x') + ".invalid";

// The 253-character name is passed on and fails to resolve, since it ends in .invalid. Longer
// names are refused with their length: "y" plus k253 gives 254, and 10 * 1024 * 1024 gives
// 10485760.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongName,
    ::testing::Values(LongNameCase{"LongestHostNameIsAsked", k253, "the name does not resolve"},
                      LongNameCase{"OneMoreIsRefused", "y" + k253,
                                   "the name has 254 characters, more than a host name can "
                                   "have (253)"},
                      LongNameCase{"TenMegabytesAreRefused", std::string(10 * 1024 * 1024, 'h'),
                                   "the name has 10485760 characters, more than a host name can "
                                   "have (253)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SocketTest, AGroupOnAnUnusableInterfaceFailsToJoin) {
    // 10.9.9.9 is no address of this namespace.
    ReceptionEndpoint chosen(messages, InterfaceQueries::system(),
                             [](std::uint32_t) { return BestInterface{ip("10.9.9.9")}; });
    chosen.settings().set({});
    EXPECT_FALSE(chosen.reopen(true));
    EXPECT_EQ(messages.shown(), (Shown{{"failed to join IP multicast group!", kApplicationTitle}}));
}

// A fake interface list of `addresses`, for the join's interface choice.
InterfaceQueries fakeInterfaces(std::vector<const char*> addresses) {
    InterfaceQueries q = InterfaceQueries::system();
    // The addresses are captured by value, so the lambda still has them after the argument vector
    // is gone.
    q.listAddresses = [addresses]() {
        std::vector<SystemInterfaceAddress> records;
        for (std::size_t i = 0; i < addresses.size(); ++i)
            records.push_back(
                {"eth" + std::to_string(i), IFF_UP | IFF_MULTICAST, ip(addresses[i]), 0});
        // An engaged optional: the fake listing never fails.
        return std::optional(records);
    };
    return q;
}

// `setting` is RemoteNetworkInterface, `askedBest` is whether the best-interface callback must
// run, and `settingAfter` is the value the settings hold after reopen.
struct ChoiceCase {
    const char* label;
    std::int32_t setting;
    bool opened;
    bool askedBest;
    std::int32_t settingAfter;
};

class InterfaceChoice : public SocketTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(InterfaceChoice, TheSettingPicksTheJoinInterface) {
    const ChoiceCase& c = GetParam();
    bool askedBest = false;
    ReceptionEndpoint chooser(messages, fakeInterfaces({"10.9.9.9", "127.0.0.1", "10.9.9.8"}),
                              [&](std::uint32_t group) {
                                  askedBest = true;
                                  EXPECT_EQ(group, ip("239.100.1.1"));
                                  return BestInterface{ip("127.0.0.1")};
                              });
    ReceptionSettings settings;
    settings.RemoteNetworkInterface = c.setting;
    chooser.settings().set(settings);
    // Run before reopen so the fake list is read and the setting can be checked against it.
    chooser.enumerateInterfaces();
    EXPECT_EQ(chooser.reopen(false), c.opened);
    EXPECT_EQ(askedBest, c.askedBest);
    EXPECT_EQ(chooser.settings().remoteNetworkInterface(), c.settingAfter);
}

// Entry 1 joins on loopback without asking for the best interface, and entry 0 fails. Any negative
// setting means automatic and is kept as given. 7 lies past the three entries, so it is reset to
// -1 and treated as automatic.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceChoice,
    ::testing::Values(ChoiceCase{"EntryWithLoopbackAddress", 1, true, false, 1},
                      ChoiceCase{"EntryWithForeignAddress", 0, false, false, 0},
                      ChoiceCase{"Automatic", -1, true, true, -1},
                      ChoiceCase{"OtherNegativeIsAutomatic", -3, true, true, -3},
                      ChoiceCase{"PastTheEndBecomesAutomatic", 7, true, true, -1}),
    [](const auto& info) { return std::string(info.param.label); });

struct BestFailureCase {
    const char* label;
    BestInterfaceFailure failure;
    const char* message;
};

class BestInterfaceFailures : public SocketTest,
                              public ::testing::WithParamInterface<BestFailureCase> {};

TEST_P(BestInterfaceFailures, AreReportedAndTheJoinGoesAhead) {
    ReceptionEndpoint automatic(messages, InterfaceQueries::system(), [](std::uint32_t) {
        // GetParam is called when the callback runs during the test body, not when the endpoint is
        // built.
        return BestInterface{0, GetParam().failure};
    });
    automatic.settings().set({});
    // A failed best-interface query is shown with the row's message, and the join still goes
    // ahead.
    EXPECT_TRUE(automatic.reopen(true)); // address 0: the system's own choice
    EXPECT_EQ(messages.shown(), (Shown{{GetParam().message, kApplicationTitle}}));
    // Cleared so the second reopen, with messages off, starts from an empty record.
    messages.clear();
    EXPECT_TRUE(automatic.reopen(false));
}

INSTANTIATE_TEST_SUITE_P(Cases, BestInterfaceFailures,
                         ::testing::Values(BestFailureCase{"Route", BestInterfaceFailure::Route,
                                                           "GetBestInterface failed!"},
                                           BestFailureCase{"AddressTable",
                                                           BestInterfaceFailure::AddressTable,
                                                           "GetIpAddrTable failed!"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SocketTest, TheKernelRoutesTheGroupThroughLoopbackHere) {
    // Asks the kernel's route for the group; in this namespace the only route is through loopback.
    BestInterface best = kernelBestInterface(ip("239.100.1.1"));
    EXPECT_EQ(best.failure, BestInterfaceFailure::None);
    EXPECT_EQ(best.address, ip("127.0.0.1"));
}

TEST_F(SocketTest, OnlyLoopbackMeansNoInterfaceIsListed) {
    ReceptionSettings settings;
    settings.RemoteNetworkInterface = 0;
    endpoint.settings().set(settings);
    // Real enumeration here finds no entry, so the setting of 0 names nothing; it is reset to -1
    // without any shown message.
    endpoint.enumerateInterfaces();
    EXPECT_EQ(endpoint.interfaces().count(), 0);
    EXPECT_EQ(endpoint.settings().remoteNetworkInterface(), -1);
    EXPECT_TRUE(messages.shown().empty());
}

} // namespace

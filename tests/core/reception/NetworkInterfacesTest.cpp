// The listing rules of the interface list, on a table of fake interfaces:
// nothing here touches the machine's network.
#include "core/reception/NetworkInterfaces.h"

#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <map>

namespace {

// The address comes back in network byte order; text that does not parse leaves the
// zero-initialized value, so it yields 0.
std::uint32_t ip(const char* text) {
    in_addr value{};
    inet_pton(AF_INET, text, &value);
    return value.s_addr;
}

// The table below lists an interface only when it has both flags and no IFF_LOOPBACK.
constexpr unsigned kUsable = IFF_UP | IFF_MULTICAST;

// A fake host: its address records, aliases and descriptions.
struct FakeHost {
    // Clearing socketAvailable makes openQuerySocket fail. Setting queryFails makes listAddresses
    // return nullopt.
    bool socketAvailable = true;
    bool queryFails = false;
    std::vector<SystemInterfaceAddress> records;
    std::map<std::string, std::string> aliases;
    std::map<std::string, std::string> descriptions;
    // Successful opens minus closes; 0 after an enumeration means every open socket was closed.
    int querySocketsOpen = 0;

    // Every lambda captures this, so the host must outlive the list built from these queries.
    // Records added later show up in the next enumeration.
    InterfaceQueries queries() {
        InterfaceQueries q;
        q.openQuerySocket = [this] {
            querySocketsOpen += socketAvailable ? 1 : 0;
            return socketAvailable;
        };
        q.closeQuerySocket = [this] { --querySocketsOpen; };
        q.listAddresses = [this]() -> std::optional<std::vector<SystemInterfaceAddress>> {
            if (queryFails)
                return std::nullopt;
            return records;
        };
        // Indices are 1-based positions in records, with 0 for an unknown name; with "lo" first,
        // eth0 gets index 2.
        q.indexOf = [this](const std::string& name) {
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records[i].name == name)
                    return static_cast<std::uint32_t>(i + 1);
            return 0u;
        };
        // A missing entry gives an empty string. The list then uses the adapter name as the
        // friendly name and "Unknown" as the description.
        q.aliasOf = [this](const std::string& name) { return lookup(aliases, name); };
        q.describe = [this](const std::string& name) { return lookup(descriptions, name); };
        return q;
    }

    void add(const std::string& name, unsigned flags, const char* address = "10.0.0.1",
             const char* broadcast = "10.0.0.255") {
        records.push_back({name, flags, ip(address), ip(broadcast)});
    }

  private:
    static std::string lookup(const std::map<std::string, std::string>& table,
                              const std::string& name) {
        auto it = table.find(name);
        return it == table.end() ? std::string() : it->second;
    }
};

struct FlagCase {
    const char* label;
    unsigned flags;
    bool listed;
};

class InterfaceFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(InterfaceFlags, OnlyUpMulticastNonLoopbackInterfacesAreListed) {
    FakeHost host;
    host.add("if0", GetParam().flags);
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = -1;
    list.enumerateInterfaces(setting, UserMessages::silent());
    EXPECT_EQ(list.count(), GetParam().listed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, InterfaceFlags,
    ::testing::Values(FlagCase{"UpMulticast", kUsable, true},
                      FlagCase{"UpMulticastBroadcast", kUsable | IFF_BROADCAST, true},
                      FlagCase{"UpWithoutMulticast", IFF_UP | IFF_BROADCAST, false},
                      FlagCase{"MulticastButDown", IFF_MULTICAST, false},
                      FlagCase{"Loopback", kUsable | IFF_LOOPBACK, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InterfaceList, ListsTheFirstTwentyInTheSystemsOrder) {
    FakeHost host;
    // Of 26 records, loopback is skipped and only eth0..eth19 are kept, in record order. Their
    // ordinals run 0..19 and their adapter indices i + 2.
    host.add("lo", kUsable | IFF_LOOPBACK, "127.0.0.1", "0.0.0.0");
    for (int i = 0; i < 25; ++i)
        host.add("eth" + std::to_string(i), kUsable);
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = -1;
    list.enumerateInterfaces(setting, UserMessages::silent());

    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(entries[i].ordinal, i);
        EXPECT_EQ(entries[i].adapterName, "eth" + std::to_string(i));
        EXPECT_EQ(entries[i].adapterIndex, static_cast<std::uint32_t>(i + 2)); // lo is 1
    }
    EXPECT_EQ(host.querySocketsOpen, 0) << "the query socket must be closed";
}

struct CorrectionCase {
    std::int32_t setting;
    int interfaces;
    std::int32_t expected;
};

class InterfaceCorrection : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(InterfaceCorrection, SettingPastTheEndBecomesAutomatic) {
    FakeHost host;
    for (int i = 0; i < GetParam().interfaces; ++i)
        host.add("eth" + std::to_string(i), kUsable);
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = GetParam().setting;
    list.enumerateInterfaces(setting, UserMessages::silent());
    EXPECT_EQ(setting, GetParam().expected);
}

// A setting at or past the number listed becomes -1, as 2 with two interfaces does. With 25
// interfaces only 20 are listed, so 19 stays and 20 becomes -1. A setting of -1 always stays.
INSTANTIATE_TEST_SUITE_P(Rules, InterfaceCorrection,
                         ::testing::Values(CorrectionCase{3, 2, -1}, CorrectionCase{2, 2, -1},
                                           CorrectionCase{1, 2, 1}, CorrectionCase{0, 0, -1},
                                           CorrectionCase{-1, 3, -1}, CorrectionCase{19, 25, 19},
                                           CorrectionCase{20, 25, -1}));

TEST(InterfaceList, NamesAddressesAndDescriptions) {
    FakeHost host;
    host.add("eth0", kUsable, "192.168.1.20", "192.168.1.255");
    host.add("eth1", kUsable, "10.1.2.3", "10.1.255.255");
    host.aliases["eth0"] = "Studio network";
    host.descriptions["eth1"] = "virtio_net";
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = -1;
    list.enumerateInterfaces(setting, UserMessages::silent());

    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].friendlyName, "Studio network");
    EXPECT_EQ(entries[0].description, "Unknown");
    EXPECT_EQ(entries[0].addressText, "192.168.1.20");
    EXPECT_EQ(entries[0].broadcastText, "192.168.1.255");
    EXPECT_EQ(entries[0].address, ip("192.168.1.20"));
    EXPECT_EQ(entries[1].friendlyName, "eth1");
    EXPECT_EQ(entries[1].description, "virtio_net");
    EXPECT_EQ(entries[1].adapterIndex, 2u);
    EXPECT_EQ(list.addressAt(1), ip("10.1.2.3"));
    EXPECT_FALSE(list.addressAt(2).has_value());
    EXPECT_FALSE(list.addressAt(-1).has_value());
}

TEST(InterfaceList, OverlongTextsAreCutToTheirFields) {
    FakeHost host;
    host.add("eth0", kUsable);
    host.aliases["eth0"] = std::string(400, 'a');
    host.descriptions["eth0"] = std::string(300, 'd');
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = -1;
    list.enumerateInterfaces(setting, UserMessages::silent());
    auto entries = list.entries();
    ASSERT_EQ(entries.size(), 1u);
    // An alias of 400 characters and a description of 300 are both cut to kNameWidth.
    EXPECT_EQ(entries[0].friendlyName.size(), NetworkInterfaceEntry::kNameWidth);
    EXPECT_EQ(entries[0].description.size(), NetworkInterfaceEntry::kNameWidth);
}

TEST(InterfaceList, NoQuerySocketEmptiesTheListAndSaysSo) {
    FakeHost host;
    host.add("eth0", kUsable);
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = 0;
    list.enumerateInterfaces(setting, UserMessages::silent());
    ASSERT_EQ(list.count(), 1);

    // Without a query socket the earlier entry is dropped and one error message is shown. The
    // setting is left at 5 rather than corrected.
    host.socketAvailable = false;
    setting = 5;
    testnet::RecordedMessages messages;
    list.enumerateInterfaces(setting, messages);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(setting, 5) << "the setting stays untouched when the query cannot run";
    using Shown = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(messages.shown(), (Shown{{"Could not create socket!", "Error:"}}));
}

// The Preferences dialog may copy the list while the receive thread rebuilds
// it; a copy taken during the system queries must be the old list, never an
// empty one (its correction would store RemoteNetworkInterface=-1).
TEST(InterfaceList, ReadersSeeTheOldListWhileTheQueriesRun) {
    FakeHost host;
    host.add("eth0", kUsable, "10.0.0.1");
    host.add("eth1", kUsable, "10.0.0.2");
    InterfaceQueries queries = host.queries();
    NetworkInterfaceList* observed = nullptr;
    std::vector<int> countsDuringQuery;
    auto list = queries.listAddresses;
    // Both wrappers record the list's count while a system query runs. Only the second enumeration
    // records, once for the listing and once per description of three interfaces, which makes four
    // counts. Each must still be 2, the old list; only afterwards does the count become 3.
    queries.listAddresses = [&, list] {
        if (observed)
            countsDuringQuery.push_back(observed->count());
        return list();
    };
    auto describe = queries.describe;
    queries.describe = [&, describe](const std::string& name) {
        if (observed)
            countsDuringQuery.push_back(observed->count());
        return describe(name);
    };
    NetworkInterfaceList interfaces(queries);
    std::int32_t setting = 1;
    interfaces.enumerateInterfaces(setting, UserMessages::silent());
    observed = &interfaces;
    host.add("eth2", kUsable, "10.0.0.3");
    interfaces.enumerateInterfaces(setting, UserMessages::silent());
    EXPECT_EQ(countsDuringQuery, (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(interfaces.count(), 3);
    EXPECT_EQ(setting, 1);
}

TEST(InterfaceList, FailingQueryEmptiesTheListSilently) {
    FakeHost host;
    host.add("eth0", kUsable);
    // A failed address query empties the list without a message. Because nothing is listed, the
    // setting of 0 is corrected to -1.
    host.queryFails = true;
    NetworkInterfaceList list(host.queries());
    std::int32_t setting = 0;
    testnet::RecordedMessages messages;
    list.enumerateInterfaces(setting, messages);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(setting, -1);
    EXPECT_TRUE(messages.shown().empty());
}

} // namespace

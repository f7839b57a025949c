/*
 * Lists the host's usable IPv4 interfaces for the interface setting and the group join.
 * InterfaceQueries bundles the system calls so the listing rules in NetworkInterfaceList run on
 * any data: system() wires them to getifaddrs, if_nametoindex and sysfs. enumerateInterfaces opens
 * the query socket, takes the address records, filters and formats them in listFrom, and swaps the
 * result in under the lock that every reader takes.
 */
#include "core/reception/NetworkInterfaces.h"

#include "core/oplog/OperationalLog.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Cuts by bytes, so a multi-byte character at the width can be split.
std::string cut(std::string text, std::size_t width) {
    if (text.size() > width)
        text.resize(width);
    return text;
}

// Empty when the file is missing or unreadable.
std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

std::string sysfsAlias(const std::string& name) {
    return firstLineOf(std::filesystem::path("/sys/class/net") / name / "ifalias");
}

// The device's driver (e.g. "virtio_net"), else the device type of a virtual
// interface (e.g. "bridge"); empty when sysfs knows neither.
std::string sysfsDescription(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path("/sys/class/net") / name;
    std::error_code error;
    // The driver is the last part of the device's driver link; virtual interfaces have no such
    // link and fall through to the uevent file.
    fs::path driver = fs::read_symlink(base / "device" / "driver", error);
    if (!error && !driver.filename().empty())
        return driver.filename().string();
    std::ifstream uevent(base / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line.rfind("DEVTYPE=", 0) == 0)
            return line.substr(8);
    return {};
}

std::optional<std::vector<SystemInterfaceAddress>> systemAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    // The list is freed on every return from here on.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
    std::vector<SystemInterfaceAddress> records;
    // An interface with several IPv4 addresses yields one record per address; non-IPv4 entries and
    // ones without an address are skipped.
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        SystemInterfaceAddress record;
        record.name = item->ifa_name ? item->ifa_name : "";
        record.flags = item->ifa_flags;
        record.address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
        if ((item->ifa_flags & IFF_BROADCAST) && item->ifa_broadaddr &&
            item->ifa_broadaddr->sa_family == AF_INET)
            record.broadcast =
                reinterpret_cast<const sockaddr_in*>(item->ifa_broadaddr)->sin_addr.s_addr;
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

std::string dottedText(std::uint32_t address) {
    // Zero-filled, so a failed conversion yields an empty string.
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

InterfaceQueries InterfaceQueries::system() {
    // The query socket is kept only to show that the stack can give one.
    auto querySocket = std::make_shared<int>(-1);
    InterfaceQueries queries;
    queries.openQuerySocket = [querySocket] {
        *querySocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return *querySocket >= 0;
    };
    queries.closeQuerySocket = [querySocket] {
        if (*querySocket >= 0)
            ::close(*querySocket);
        *querySocket = -1;
    };
    queries.listAddresses = &systemAddresses;
    queries.indexOf = [](const std::string& name) {
        return static_cast<std::uint32_t>(if_nametoindex(name.c_str()));
    };
    queries.aliasOf = &sysfsAlias;
    queries.describe = &sysfsDescription;
    return queries;
}

NetworkInterfaceList::NetworkInterfaceList(InterfaceQueries queries)
    : queries_(std::move(queries)) {}

void NetworkInterfaceList::enumerateInterfaces(std::int32_t& remoteNetworkInterface,
                                               UserMessages& messages) {
    // The new list is built aside and swapped in whole: a reader (the
    // Preferences dialog) never sees it empty half-way through.
    std::vector<NetworkInterfaceEntry> fresh;
    if (!queries_.openQuerySocket()) {
        // errno is saved at once, before the logging calls can change it.
        const int error = errno;
        oplog::error(oplog::Area::Interfaces,
                     "Could not create socket! (interface query: " + oplog::errnoText(error) + ")");
        messages.show("Could not create socket!", "Error:", MessageIcon::Error);
    } else {
        if (auto records = queries_.listAddresses())
            fresh = listFrom(*records);
        queries_.closeQuerySocket();
        const auto listed = static_cast<std::int32_t>(fresh.size());
        // Example: a setting of 3 with two interfaces listed becomes -1, the automatic choice.
        if (remoteNetworkInterface >= listed) {
            oplog::warning(oplog::Area::Interfaces,
                           "RemoteNetworkInterface " + std::to_string(remoteNetworkInterface) +
                               " names no listed interface (" + std::to_string(listed) +
                               " listed); the automatic choice is used");
            remoteNetworkInterface = -1;
        }
    }
    // `fresh` is destroyed after the lock guard, so the old entries are freed outside the lock.
    std::lock_guard lock(mutex_);
    entries_.swap(fresh);
}

std::vector<NetworkInterfaceEntry>
NetworkInterfaceList::listFrom(const std::vector<SystemInterfaceAddress>& records) {
    std::vector<NetworkInterfaceEntry> listed;
    for (const SystemInterfaceAddress& record : records) {
        // The limit counts usable entries only, so interfaces listed after 20 usable ones are
        // dropped.
        if (listed.size() == kMaxEntries)
            break;
        const bool usable = (record.flags & IFF_UP) && (record.flags & IFF_MULTICAST) &&
                            !(record.flags & IFF_LOOPBACK);
        if (!usable)
            continue;
        NetworkInterfaceEntry entry;
        // The ordinal is the position among listed entries, not in the system's order, so it
        // matches the index used by the setting and addressAt.
        entry.ordinal = static_cast<std::int32_t>(listed.size());
        entry.adapterIndex = queries_.indexOf(record.name);
        entry.adapterName = cut(record.name, NetworkInterfaceEntry::kNameWidth);
        std::string alias = queries_.aliasOf(record.name);
        // Without an alias the system name is shown; without a description the entry keeps
        // "Unknown".
        entry.friendlyName =
            cut(alias.empty() ? record.name : alias, NetworkInterfaceEntry::kNameWidth);
        std::string description = queries_.describe(record.name);
        if (!description.empty())
            entry.description = cut(description, NetworkInterfaceEntry::kNameWidth);
        entry.address = record.address;
        entry.addressText = dottedText(record.address);
        entry.broadcastText = dottedText(record.broadcast);
        listed.push_back(std::move(entry));
    }
    return listed;
}

int NetworkInterfaceList::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(entries_.size());
}

std::vector<NetworkInterfaceEntry> NetworkInterfaceList::entries() const {
    std::lock_guard lock(mutex_);
    // Readers get a copy, so they never hold the lock while using the list.
    return entries_;
}

std::optional<std::uint32_t> NetworkInterfaceList::addressAt(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return std::nullopt;
    return entries_[index].address;
}

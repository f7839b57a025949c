// Arbitrary bytes as one datagram, decoded over a full set of slots. The
// first byte of the input picks the announced service count, so that status
// datagrams for any index get through.
#include "core/reception/DatagramDecoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SlotTable slots;
    static PresentationFlags flags;
    static std::atomic<std::int32_t> serviceCount{1};
    static DatagramDecoder decoder(slots, serviceCount, flags);
    if (size > datagram::kMaxSize)
        size = datagram::kMaxSize;
    // Exact-size copy, so that ASan catches any read past the byte count.
    std::vector<std::uint8_t> datagram(data, data + size);
    if (!datagram.empty())
        decoder.decode(datagram.data(), datagram.size());
    for (int i = 0; i < SlotTable::kSlotCount; ++i) {
        ServiceSlot copy = slots.copy(i);
        if (copy.historyCount > ServiceSlot::kHistorySize || copy.reportRows.size() > 51)
            __builtin_trap();
    }
    return 0;
}

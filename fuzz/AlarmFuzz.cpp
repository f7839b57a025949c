// Arbitrary bytes against the alarm engine, two ways chosen by the first
// byte. Even: the rest is the alarm section of a settings file; what is read
// must be written and read back the same. Odd: the rest is a run of feed
// steps (status records of any bytes, report fields, time passing, service
// counts, acknowledgements); the list must stay whole after every step.
#include "core/alarms/AlarmEngine.h"
#include "core/alarms/AlarmFeed.h"
#include "core/reception/DatagramDecoder.h"
#include "core/settings/IniSystem.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

void settingsRoundTrip(const std::uint8_t* data, std::size_t size) {
    CIniSystem ini;
    ini.parse("[" + std::string(AlarmSettings::kSection) + "]\n" +
              std::string(reinterpret_cast<const char*>(data), size));
    const AlarmSettings first = readAlarmSettings(ini);
    CIniSystem written;
    writeAlarmSettings(first, written);
    CIniSystem again;
    again.parse(written.serialize());
    if (!(readAlarmSettings(again) == first))
        __builtin_trap();
}

// Bytes taken one at a time; zero once they run out.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t take(std::uint8_t* out, std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(pos_, size_));
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void checkList(const AlarmEngine& engine, std::vector<Alarm>& list) {
    engine.snapshot(list);
    std::set<std::uint64_t> ids;
    for (const Alarm& a : list) {
        if (a.state == AlarmState::Cleared || !ids.insert(a.id).second)
            __builtin_trap();
        if (a.serviceIndex < Alarm::kSystem || a.serviceIndex >= AlarmEngine::kServices)
            __builtin_trap();
    }
}

void feedSteps(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 0;
    AlarmEngine engine({}, [&now] { return now; });
    AlarmFeed feed(engine);
    std::vector<Alarm> list;
    AlarmActor who;
    Reader in(data, size);
    // Bounded, so that a long input stays within the per-input time: a
    // step's check copies and sorts the whole list.
    for (int step = 0; step < 4096 && !in.done(); ++step) {
        switch (in.byte() % 7) {
        case 0: { // a status: the fixed layout without history
            std::array<std::uint8_t, datagram::kStatusHeaderSize> bytes{};
            in.take(bytes.data(), bytes.size());
            bytes[168] = bytes[169] = 0;
            StatusRecord record;
            if (datagram::parseStatus(bytes.data(), bytes.size(), record))
                feed.statusReceived(record, {});
            break;
        }
        case 1: { // report fields, split as the decoder splits them
            std::array<std::uint8_t, 96> text{};
            const std::size_t n = in.take(text.data(), in.byte() % text.size());
            const auto fields = datagram::splitFields(
                std::string_view(reinterpret_cast<const char*>(text.data()), n));
            const std::size_t count = std::min(fields.count, fields.items.size());
            feed.reportReceived(in.byte() % 40, in.byte() & 1,
                                std::span<const std::string_view>(fields.items.data(), count), "",
                                {});
            break;
        }
        case 2:
            now += std::int64_t{in.byte()} * 100;
            engine.tick();
            break;
        case 3:
            feed.serviceCountReceived(in.byte(), 0, 0, {});
            break;
        case 4:
            engine.acknowledgeAll(who);
            break;
        case 5:
            engine.acknowledge(in.byte(), who);
            break;
        default:
            feed.linkEvent(static_cast<LinkEvent>(in.byte() % 4));
            break;
        }
        checkList(engine, list);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        settingsRoundTrip(data + 1, size - 1);
    else
        feedSteps(data + 1, size - 1);
    return 0;
}

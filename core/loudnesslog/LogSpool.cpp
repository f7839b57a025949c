/*
 * Turns a LogBatch into a flat byte file and reads it back. Writer appends each record as a
 * one-byte kind followed by fixed 8-byte integers and length-prefixed texts, and Reader walks the
 * same layout, latching a failure on any short read. writeSpool picks the header mark by whether
 * alarms are present, encodes records in the fixed order names, seconds, programmes, links,
 * alarms, and replaces the file through AtomicOutput. readSpool accepts only a plain file with a
 * known mark and decodes until the end or the first damage, keeping what it decoded before.
 */
#include "core/loudnesslog/LogSpool.h"

#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "core/loudnesslog/LogText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace loudnesslog {
namespace {

// A file with alarms carries the second mark: a program older than the
// alarms refuses it whole and keeps it aside, instead of storing what comes
// before the first alarm and removing the rest with the file. A file without
// alarms keeps the first mark, which every version reads.
constexpr std::string_view kMagic = "QVLG-HELD-1\n";
constexpr std::string_view kMagicWithAlarms = "QVLG-HELD-2\n";

// Link: as spooled before links carried their logger (still read).
enum class Kind : char {
    // These letters are the bytes stored in the file, so changing one makes spools already on disk
    // unreadable.
    Name = 'N',
    Second = 'S',
    Programme = 'P',
    Link = 'L',
    // Writer only emits this kind; Link is handled only by the reader.
    LinkWithLogger = 'M',
    Alarm = 'A'
};

// Appends to the caller's string by reference, so that string must outlive the Writer.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}
    Writer& integer(std::int64_t v) {
        // Every integer takes 8 bytes, least significant first, whatever its type: 258 becomes 02
        // 01 00 00 00 00 00 00.
        for (int k = 0; k < 8; ++k)
            out_ += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * k)) & 0xFF);
        return *this;
    }
    Writer& text(std::string_view v) {
        // Byte count first, then the raw bytes with no terminator, so zero bytes inside the text
        // survive.
        integer(static_cast<std::int64_t>(v.size()));
        out_.append(v);
        return *this;
    }
    Writer& source(const Source& s) { return integer(s.address).integer(s.port); }
    Writer& optionalShort(const std::optional<std::int16_t>& v) {
        // A presence flag, then the value or 0, so each optional takes 16 bytes whether or not it
        // is set.
        return integer(v ? 1 : 0).integer(v.value_or(0));
    }
    Writer& optionalReal(const std::optional<double>& v) {
        std::int64_t bits = 0;
        const double value = v.value_or(0.0);
        // The double's bit pattern is stored, so the value reads back exactly.
        std::memcpy(&bits, &value, sizeof bits);
        return integer(v ? 1 : 0).integer(bits);
    }
    Writer& kind(Kind k) {
        out_ += static_cast<char>(k);
        return *this;
    }

  private:
    std::string& out_;
};

// Reads what Writer wrote; any read past the end sets failed().
class Reader {
  public:
    // Holds a view only: the bytes it reads must stay alive while it is used.
    explicit Reader(std::string_view in) : in_(in) {}
    bool atEnd() const { return pos_ >= in_.size(); }
    bool failed() const { return failed_; }
    std::int64_t integer() {
        // pos_ never passes in_.size(), so this subtraction cannot wrap.
        if (in_.size() - pos_ < 8) {
            failed_ = true;
            // Jumping to the end makes atEnd() true and every later read fail with 0 or empty
            // text, so a caller need only test failed() once.
            pos_ = in_.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[pos_ + k])) << (8 * k);
        pos_ += 8;
        return static_cast<std::int64_t>(v);
    }
    std::string text() {
        const std::int64_t size = integer();
        // A negative or oversized length fails here instead of allocating a huge string.
        if (size < 0 || static_cast<std::uint64_t>(size) > in_.size() - pos_) {
            failed_ = true;
            pos_ = in_.size();
            return {};
        }
        std::string v(in_.substr(pos_, static_cast<std::size_t>(size)));
        pos_ += static_cast<std::size_t>(size);
        return v;
    }
    Source source() {
        Source s;
        s.address = static_cast<std::uint32_t>(integer());
        // Narrowed to the widths the writer took them from: 32 bits of address, 16 of port.
        s.port = static_cast<std::uint16_t>(integer());
        return s;
    }
    std::optional<std::int16_t> optionalShort() {
        const bool present = integer() != 0;
        const auto v = static_cast<std::int16_t>(integer());
        return present ? std::optional<std::int16_t>(v) : std::nullopt;
    }
    std::optional<double> optionalReal() {
        const bool present = integer() != 0;
        const std::int64_t bits = integer();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return present ? std::optional<double>(v) : std::nullopt;
    }
    // '\0' at the end matches no Kind, so take() rejects it.
    char kind() { return atEnd() ? '\0' : in_[pos_++]; }

  private:
    std::string_view in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

void put(Writer& w, const ServiceName& n) {
    // The field order in each put must match its take case exactly; the format carries no field
    // tags.
    w.kind(Kind::Name).integer(n.receivedMs).source(n.source).integer(n.service).text(n.name);
}

void put(Writer& w, const SecondRow& r) {
    w.kind(Kind::Second).source(r.source).integer(r.service).integer(r.second).integer(r.running);
    w.optionalShort(r.momentaryMax).optionalShort(r.momentaryMin).optionalShort(r.integrated);
    w.optionalShort(r.loudnessRange).integer(r.target).text(r.channelMax);
}

void put(Writer& w, const ProgrammeRecord& p) {
    w.kind(Kind::Programme).integer(p.receivedMs).source(p.source).integer(p.service);
    w.integer(p.finished).text(p.serviceName).text(p.date).text(p.eventId).text(p.name);
    w.text(p.integrated).text(p.deviation).text(p.inRange).text(p.maxMomentaryFault);
    w.text(p.maxShortTermFault).optionalReal(p.toleranceLu);
}

void put(Writer& w, const LinkRecord& l) {
    w.kind(Kind::LinkWithLogger).integer(l.receivedMs).source(l.source);
    w.integer(static_cast<int>(l.kind)).integer(l.value).text(l.logger);
}

void put(Writer& w, const AlarmRecord& a) {
    w.kind(Kind::Alarm).integer(a.receivedMs).source(a.source).integer(a.service);
    w.text(a.serviceName).text(a.rule).text(a.level).text(a.state).text(a.byUser).text(a.byHost);
    // Copies the first four bytes of value as a 32-bit pattern, which is then stored as an 8-byte
    // integer; takeAlarm reverses this.
    std::int32_t bits = 0;
    std::memcpy(&bits, &a.value, sizeof bits);
    w.integer(bits).text(a.detail).integer(a.episode).text(a.logger);
}

AlarmRecord takeAlarm(Reader& r) {
    AlarmRecord a;
    a.receivedMs = r.integer();
    a.source = r.source();
    a.service = static_cast<int>(r.integer());
    // Same six texts in the same order as put() writes them.
    for (std::string* field : {&a.serviceName, &a.rule, &a.level, &a.state, &a.byUser, &a.byHost})
        *field = r.text();
    const auto bits = static_cast<std::int32_t>(r.integer());
    std::memcpy(&a.value, &bits, sizeof bits);
    a.detail = r.text();
    a.episode = r.integer();
    a.logger = r.text();
    return a;
}

// Returns false only for an unknown kind, or for an alarm when the file has the first mark. A
// record cut short still returns true: nothing is appended, and failed() stops the caller's loop.
bool take(Reader& r, char kind, bool alarmsAllowed, LogBatch& batch) {
    switch (static_cast<Kind>(kind)) {
    case Kind::Name: {
        ServiceName n;
        n.receivedMs = r.integer();
        n.source = r.source();
        n.service = static_cast<std::uint8_t>(r.integer());
        n.name = r.text();
        // A partly read record is dropped, not stored with zeroed fields.
        if (!r.failed())
            batch.names.push_back(std::move(n));
        return true;
    }
    case Kind::Second: {
        SecondRow s;
        s.source = r.source();
        s.service = static_cast<int>(r.integer());
        s.second = r.integer();
        s.running = r.integer() != 0;
        s.momentaryMax = r.optionalShort();
        s.momentaryMin = r.optionalShort();
        s.integrated = r.optionalShort();
        s.loudnessRange = r.optionalShort();
        s.target = static_cast<std::int16_t>(r.integer());
        s.channelMax = r.text();
        if (!r.failed())
            batch.seconds.push_back(std::move(s));
        return true;
    }
    case Kind::Programme: {
        ProgrammeRecord p;
        p.receivedMs = r.integer();
        p.source = r.source();
        p.service = static_cast<std::uint8_t>(r.integer());
        p.finished = r.integer() != 0;
        for (std::string* field :
             {&p.serviceName, &p.date, &p.eventId, &p.name, &p.integrated, &p.deviation, &p.inRange,
              &p.maxMomentaryFault, &p.maxShortTermFault})
            *field = r.text();
        p.toleranceLu = r.optionalReal();
        if (!r.failed())
            batch.programmes.push_back(std::move(p));
        return true;
    }
    case Kind::Link:
    case Kind::LinkWithLogger: {
        LinkRecord l;
        l.receivedMs = r.integer();
        l.source = r.source();
        l.kind = static_cast<EventKind>(r.integer());
        l.value = static_cast<std::int32_t>(r.integer());
        // Old Link records end before the logger, so theirs stays empty.
        if (static_cast<Kind>(kind) == Kind::LinkWithLogger)
            l.logger = r.text();
        if (!r.failed())
            batch.links.push_back(std::move(l));
        return true;
    }
    case Kind::Alarm: {
        if (!alarmsAllowed)
            return false; // not in a file of the first mark
        AlarmRecord a = takeAlarm(r);
        if (!r.failed())
            batch.alarms.push_back(std::move(a));
        return true;
    }
    }
    // Reached for any byte that is no Kind.
    return false;
}

} // namespace

// Only a plain file is a spool: a symlink, FIFO or folder in its place is
// neither read (a FIFO would block the start) nor written through (a link
// would replace the file it points to).
namespace {
enum class SpoolEntry { Absent, PlainFile, Other };

// lstat does not follow links, so a symlink is Other. Any lstat error except ENOENT, such as a
// denied permission, also counts as Other, so the path is neither read nor written.
SpoolEntry spoolEntry(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? SpoolEntry::Absent : SpoolEntry::Other;
    return S_ISREG(info.st_mode) ? SpoolEntry::PlainFile : SpoolEntry::Other;
}
} // namespace

std::string defaultSpoolPath(const std::string& dataDirectory) {
    // "/data/" gives "/data/Logs/loudness-held.spool"; without the trailing slash the folder name
    // would run into "Logs".
    return dataDirectory + "Logs/loudness-held.spool";
}

bool writeSpool(const std::string& path, const LogBatch& batch, std::string& error) {
    // The mark is chosen before encoding, from whether any alarm is in the batch.
    std::string bytes(batch.alarms.empty() ? kMagic : kMagicWithAlarms);
    Writer w(bytes);
    for (const auto& n : batch.names)
        put(w, n);
    for (const auto& s : batch.seconds)
        put(w, s);
    for (const auto& p : batch.programmes)
        put(w, p);
    for (const auto& l : batch.links)
        put(w, l);
    for (const auto& a : batch.alarms)
        put(w, a);
    // An absent file is fine here; only something other than a plain file stops the write.
    if (spoolEntry(path) == SpoolEntry::Other) {
        error = path + " is not a plain file, so nothing is written there";
        return false;
    }
    std::error_code ignored;
    // Errors are ignored: if the folder cannot be made, opening AtomicOutput fails and that error
    // is reported.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    AtomicOutput out(path);
    if (out.isOpen())
        out.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An open failure and a failed commit both end here, with the text of out.error().
    if (!out.isOpen() || !out.commit()) {
        error = path + ": " + fileErrorText(out.error());
        return false;
    }
    return true;
}

bool readSpool(const std::string& path, LogBatch& batch, std::string& error) {
    switch (spoolEntry(path)) {
    case SpoolEntry::Absent:
        return true; // nothing was held
    case SpoolEntry::Other:
        error = path + ": not a plain file, left alone";
        return false;
    case SpoolEntry::PlainFile:
        break;
    }
    std::string bytes;
    if (int code = 0; !readWholeFile(path, bytes, code)) {
        error = path + ": " + fileErrorText(code);
        return false;
    }
    // Both marks are twelve bytes, so skipping kMagic.size() skips either one.
    const bool withAlarms = bytes.starts_with(kMagicWithAlarms);
    if (!withAlarms && !bytes.starts_with(kMagic)) {
        error = path + ": not a file of held log records";
        return false;
    }
    Reader r(std::string_view(bytes).substr(kMagic.size()));
    // Stops at the end, on a short read, or when take() refuses a kind byte.
    while (!r.atEnd() && !r.failed())
        if (!take(r, r.kind(), withAlarms, batch))
            break;
    // Not being at the end after the loop means take() refused a kind. Records appended before the
    // damage stay in batch.
    if (r.failed() || !r.atEnd()) {
        error = path + ": damaged after " + counted(batch.size(), "record");
        return false;
    }
    return true;
}

} // namespace loudnesslog

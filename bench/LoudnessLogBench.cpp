// The loudness log's costs: the receive thread's share and the writer's share
// of logging 32 services at 10 status datagrams a second; storing one-second
// rows against a bare prepared-statement loop; bytes per row on disk; export
// of a service-day and of 400 days of results.
#include "core/loudnesslog/LogExport.h"
#include "core/loudnesslog/LogObserver.h"
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/LogWriter.h"
#include "core/reception/ServiceSlot.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>

using namespace loudnesslog;

namespace {

// A fixed start in Unix seconds, so every run builds the same rows.
constexpr std::int64_t kT0 = 1'760'000'000; // seconds, some day in 2025
constexpr int kServices = 32;

// mkdtemp replaces the Xs with a unique name and creates the directory; the returned path ends in
// a slash for concatenation.
std::string tempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quelvox-bench-XXXXXX").string();
    return std::string(::mkdtemp(pattern.data())) + "/";
}

// Discards all output while reporting it as written, so export timings leave out file or console
// output.
struct NullBuffer : std::streambuf {
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

// Values vary with time and service through wobble in 0..89: for kT0 and service 0, (kT0·7) mod 90
// is 80, so momentaryMax is -180, momentaryMin -220 and the first channel byte -12.
SecondRow row(int service, std::int64_t t) {
    SecondRow r;
    r.source = Source{0xC0A80105, 1234};
    r.service = service;
    r.second = t;
    r.running = true;
    const int wobble = static_cast<int>((t * 7 + service * 13) % 90);
    r.momentaryMax = static_cast<std::int16_t>(-260 + wobble);
    r.momentaryMin = static_cast<std::int16_t>(-300 + wobble);
    r.integrated = -231;
    r.loudnessRange = static_cast<std::int16_t>(40 + service);
    r.target = -230;
    // A stereo service: the common case of a broadcast chain.
    r.channelMax = std::string{static_cast<char>(-20 + wobble / 10), static_cast<char>(-22)};
    return r;
}

// `seconds` seconds of every service, interleaved as the writer stores them.
std::vector<SecondRow> rows(std::int64_t from, int seconds) {
    std::vector<SecondRow> out;
    out.reserve(static_cast<std::size_t>(seconds) * kServices);
    for (int s = 0; s < seconds; ++s)
        for (int service = 0; service < kServices; ++service)
            out.push_back(row(service, from + s));
    return out;
}

// Opens the SQLite file and prepares the log's schema through LogStorage.
std::unique_ptr<LogStorage> freshStorage(const std::string& path) {
    std::string error;
    auto storage = std::make_unique<LogStorage>(openSqlite(path, error));
    storage->prepare(error);
    return storage;
}

// The receive thread's part: one status datagram to one queued sample.
void BM_ObserverPerStatusDatagram(benchmark::State& state) {
    // The queue holds 65,536 items and is emptied every 4,096 calls with the clock paused, so
    // pushes never meet a full queue; service indices cycle through 0..31.
    LogQueue queue(1 << 16);
    LogObserver observer(queue);
    StatusRecord record;
    static const char kName[] = "Service name";
    record.name = kName;
    record.nameLength = sizeof kName - 1;
    record.channelCount = 2;
    std::vector<LogItem> drained;
    int n = 0;
    for (auto _ : state) {
        record.serviceIndex = static_cast<std::uint8_t>(n % kServices);
        observer.statusReceived(record, DatagramSource{0x7F000001, 1234});
        if (++n % 4096 == 0) {
            state.PauseTiming();
            queue.takeAll(drained);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ObserverPerStatusDatagram);

// The writer's part of one second: 320 samples folded into 32 rows and
// stored in one SQLite transaction. Time per iteration = cost per second of
// logging (of one core).
void BM_WriterOneSecondOf32Services(benchmark::State& state) {
    const std::string folder = tempFolder();
    LogQueue queue(1 << 16);
    LogWriter writer(queue, [&](std::string& e) { return openSqlite(folder + "log.sqlite", e); },
                     WriterOptions{}, {});
    std::int64_t second = kT0;
    // A first pass, before timing, starts the writer at kT0; each iteration then queues ten
    // samples per service 100 ms apart, 320 in all, and runs a pass 100 ms into the next second.
    writer.runOnePass(second * 1000);
    for (auto _ : state) {
        for (int k = 0; k < 10; ++k)
            for (int service = 0; service < kServices; ++service) {
                StatusSample s;
                s.receivedMs = second * 1000 + k * 100;
                s.service = static_cast<std::uint8_t>(service);
                s.channelCount = 2;
                s.momentary = -23.0f + static_cast<float>(k);
                queue.push(s);
            }
        ++second;
        writer.runOnePass(second * 1000 + 100);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriterOneSecondOf32Services)->Unit(benchmark::kMicrosecond);

// Storing one-second rows through the log's storage, one transaction.
void BM_StoreSecondRows(benchmark::State& state) {
    // Each iteration stores one batch into a new database, and only the write is timed. The size
    // is measured after a checkpoint folds the WAL into the file, by summing dbstat page sizes of
    // the seconds table; bytes_per_row reports the last iteration's figure.
    const int seconds = static_cast<int>(state.range(0));
    const std::vector<SecondRow> data = rows(kT0, seconds);
    double bytesPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = tempFolder();
        auto storage = freshStorage(folder + "log.sqlite");
        LogBatch batch;
        batch.seconds = data;
        state.ResumeTiming();
        storage->write(batch);
        state.PauseTiming();
        storage->connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        std::int64_t pages = 0, size = 0;
        storage->connection().execute("SELECT SUM(pgsize) FROM dbstat WHERE name = 'seconds'", {},
                                      [&](const SqlRow& r) { pages = r.integer(0); });
        size = pages;
        bytesPerRow = static_cast<double>(size) / static_cast<double>(data.size());
        storage.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["bytes_per_row"] = bytesPerRow;
}
BENCHMARK(BM_StoreSecondRows)->Arg(3600)->Unit(benchmark::kMillisecond);

// The baseline: a bare prepared statement inserting the same rows into the
// same table in one transaction.
void BM_StoreSecondRowsBareLoop(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const std::vector<SecondRow> data = rows(kT0, seconds);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = tempFolder();
        freshStorage(folder + "log.sqlite"); // the same schema, then closed
        sqlite3* db = nullptr;
        sqlite3_open((folder + "log.sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO seconds (source_id, service, t, running, momentary_max, "
                           "momentary_min, integrated, loudness_range, target, channel_max) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        // Only the span from BEGIN to COMMIT is timed; setup and teardown are paused as in
        // BM_StoreSecondRows.
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const SecondRow& r : data) {
            sqlite3_bind_int64(insert, 1, 1);
            sqlite3_bind_int64(insert, 2, r.service);
            sqlite3_bind_int64(insert, 3, r.second);
            sqlite3_bind_int64(insert, 4, r.running);
            sqlite3_bind_int64(insert, 5, *r.momentaryMax);
            sqlite3_bind_int64(insert, 6, *r.momentaryMin);
            sqlite3_bind_int64(insert, 7, *r.integrated);
            sqlite3_bind_int64(insert, 8, *r.loudnessRange);
            sqlite3_bind_int64(insert, 9, r.target);
            // SQLITE_STATIC suffices because each row stays alive in data until sqlite3_step has
            // consumed it.
            sqlite3_bind_blob(insert, 10, r.channelMax.data(),
                              static_cast<int>(r.channelMax.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_StoreSecondRowsBareLoop)->Arg(3600)->Unit(benchmark::kMillisecond);

// A log of 32 services: one full day of seconds, 400 days of minutes for
// the measured service, and 24 programme results a day for 400 days for
// every service. Made once per run.
// With QUELVOX_BENCH_LOG_DIR set the log is made there and kept, so that
// quelvox-log can be timed on it (PDF report).
std::string filledFolder() {
    // A folder named by the variable gets a slash appended; otherwise a new temporary folder is
    // made.
    const char* keep = std::getenv("QUELVOX_BENCH_LOG_DIR");
    return keep ? std::string(keep) + "/" : tempFolder();
}

// Members initialise in order: folder, then storage inside it, then day, which is kT0 rounded down
// to a multiple of 86,400, a UTC midnight.
struct FilledLog {
    std::string folder = filledFolder();
    std::unique_ptr<LogStorage> storage = freshStorage(folder + "log.sqlite");
    std::int64_t day = kT0 / 86400 * 86400;

    FilledLog() {
        LogBatch batch;
        // 24 batches of one hour each: 24 × 115,200 = 2,764,800 one-second rows.
        for (int hour = 0; hour < 24; ++hour) {
            batch.seconds = rows(day + hour * 3600, 3600);
            storage->write(batch);
        }
        batch.clear();
        // One batch per day of 32 × 24 = 768 results, 307,200 in all, stamped in milliseconds from
        // 399 days before day up to hour 23 of day.
        for (int d = 0; d < 400; ++d) {
            for (int service = 0; service < kServices; ++service)
                for (int p = 0; p < 24; ++p) {
                    ProgrammeRecord r;
                    r.receivedMs = (day - 399LL * 86400 + d * 86400LL + p * 3600) * 1000;
                    r.source = Source{0xC0A80105, 1234};
                    r.service = static_cast<std::uint8_t>(service);
                    r.finished = true;
                    r.serviceName = "Service " + std::to_string(service);
                    r.date = std::to_string(d) + "/" + std::to_string(p);
                    r.eventId = "EV" + std::to_string(d * 24 + p);
                    r.name = "Programme " + std::to_string(p);
                    r.integrated = "-23.2";
                    r.deviation = "-0.2";
                    r.inRange = "1";
                    r.maxMomentaryFault = "0";
                    r.maxShortTermFault = "0";
                    batch.programmes.push_back(std::move(r));
                }
            storage->write(batch);
            batch.clear();
        }
        // Folds the WAL into the file and gathers statistics, so read benchmarks run against a
        // settled database.
        storage->connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        storage->connection().execute("ANALYZE");
    }
    // The storage closes before the folder is removed; a folder named by the variable is left in
    // place.
    ~FilledLog() {
        storage.reset();
        if (!std::getenv("QUELVOX_BENCH_LOG_DIR"))
            std::filesystem::remove_all(folder);
    }
};

FilledLog& filled() {
    // Built on the first call, so only a run that selects a benchmark using it pays for the fill;
    // destroyed at program exit.
    static FilledLog log;
    return log;
}

void BM_ServiceDayToCsv(benchmark::State& state) {
    FilledLog& log = filled();
    NullBuffer null;
    std::ostream out(&null);
    std::string error;
    for (auto _ : state)
        writeLoudnessCsv(*log.storage, ExportQuery{std::nullopt, 5, log.day, log.day + 86400},
                         Resolution::Seconds, out, error);
}
BENCHMARK(BM_ServiceDayToCsv)->Unit(benchmark::kMillisecond);

// The database's share of the above: reading the rows without writing them.
void BM_ServiceDayReadOnly(benchmark::State& state) {
    FilledLog& log = filled();
    // at(0) throws if no source is listed.
    std::int64_t sourceId = log.storage->sources().at(0).id;
    for (auto _ : state) {
        std::int64_t n = 0;
        log.storage->seconds(sourceId, 5, log.day, log.day + 86400, [&](const SecondRow&) { ++n; });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ServiceDayReadOnly)->Unit(benchmark::kMillisecond);

void BM_Results400DaysOneService(benchmark::State& state) {
    FilledLog& log = filled();
    std::vector<ProgrammeRow> rows;
    for (auto _ : state) {
        rows.clear();
        // Every stored result of service 5 falls inside this range: the earliest at day minus 399
        // days, the latest at hour 23 of day.
        log.storage->programmes(std::nullopt, 5, (log.day - 400 * 86400LL) * 1000,
                                (log.day + 86400) * 1000, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    // rows holds the last iteration's result count.
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_Results400DaysOneService)->Unit(benchmark::kMillisecond);

} // namespace

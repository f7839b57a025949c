// The one output writer behind every export, report and saved file: on real
// files, whatever goes wrong (no folder, no permission, a full disk, a read
// that fails partway), nothing appears under the target's name unless the
// whole output was written, and an old file stays as it was.
#include "core/files/AtomicOutput.h"
#include "core/files/FileSystem.h"
#include "tests/support/SkipRule.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Place {
    Plain,          // a folder of the test
    MissingFolder,  // the folder does not exist
    ReadOnlyFolder, // the writer (an ordinary user) may not make files there
    FullDisk,       // a 64 KiB file system
};

enum class Before { Nothing, OldFile, SymlinkToOld, Fifo };

struct Case {
    const char* name;
    Place place;
    Before before;
    std::size_t bytes; // how much is written
    bool stopsPartway; // the writer gives up (a failed read) instead of committing
    bool committed;    // expected
    int error;         // expected error()
};

const Case kCases[] = {
    {"NewFile", Place::Plain, Before::Nothing, 200'000, false, true, 0},
    {"ReplacesOldFileKeepingItsMode", Place::Plain, Before::OldFile, 200'000, false, true, 0},
    {"ReplacesTheSymlinkTarget", Place::Plain, Before::SymlinkToOld, 1000, false, true, 0},
    {"EmptyOutput", Place::Plain, Before::OldFile, 0, false, true, 0},
    {"MissingFolder", Place::MissingFolder, Before::Nothing, 1000, false, false, ENOENT},
    {"ReadOnlyFolderNewFile", Place::ReadOnlyFolder, Before::Nothing, 1000, false, false, EACCES},
    {"ReadOnlyFolderKeepsOld", Place::ReadOnlyFolder, Before::OldFile, 1000, false, false, EACCES},
    {"FullDiskNewFile", Place::FullDisk, Before::Nothing, 1 << 20, false, false, ENOSPC},
    {"FullDiskKeepsOld", Place::FullDisk, Before::OldFile, 1 << 20, false, false, ENOSPC},
    {"ReadFailsPartwayKeepsOld", Place::Plain, Before::OldFile, 5000, true, false, 0},
    {"ReadFailsPartwayNewFile", Place::Plain, Before::Nothing, 5000, true, false, 0},
    {"FifoIsNeverWritten", Place::Plain, Before::Fifo, 1000, false, false, kNotRegularFile},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const std::string kOld = "old content\n";

// Distinct bytes, so a piece lost or doubled shows.
std::string newContent(std::size_t bytes) {
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

// A private mount namespace for this test process, so a small tmpfs can be
// mounted without anyone else seeing it. Needs root.
bool privateMounts() {
    static const bool made = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

// Writes in pieces through the stream, as the exports do; commits unless
// the case gives up partway.
ChildOutcome writeOutput(const std::string& path, const Case& c) {
    AtomicOutput out(path);
    const std::string bytes = newContent(c.bytes);
    const std::size_t end = c.stopsPartway ? bytes.size() / 2 : bytes.size();
    for (std::size_t at = 0; at < end; at += 4096)
        out.stream() << std::string_view(bytes).substr(at, std::min<std::size_t>(4096, end - at));
    if (c.stopsPartway)
        return {0, out.error()};
    const bool committed = out.commit();
    return {committed ? 1 : 0, out.error()};
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicOutputCase : public ::testing::TestWithParam<Case> {
  protected:
    TempDirectory dir;
    std::string folder;
    bool mounted = false;

    void TearDown() override {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        if (!folder.empty())
            ::chmod(folder.c_str(), 0700);
    }

    // The folder the output goes to, with what the case says lies there.
    void prepare(const Case& c) {
        folder = dir.path() + "out";
        if (c.place == Place::MissingFolder)
            return;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (c.place == Place::FullDisk) {
            ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0)
                << std::strerror(errno);
            mounted = true;
        }
        const std::string old = folder + "/old.csv";
        if (c.before == Before::OldFile || c.before == Before::SymlinkToOld) {
            writeBytes(old, kOld);
            ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
        }
        if (c.before == Before::SymlinkToOld) {
            ASSERT_EQ(::symlink("old.csv", (folder + "/report.csv").c_str()), 0);
        } else if (c.before == Before::OldFile) {
            fs::rename(old, folder + "/report.csv");
        } else if (c.before == Before::Fifo) {
            ASSERT_EQ(::mkfifo((folder + "/report.csv").c_str(), 0644), 0);
        }
        if (c.place == Place::ReadOnlyFolder) {
            giveToChild(folder);
            if (c.before == Before::OldFile)
                giveToChild(folder + "/report.csv");
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
    }
};

TEST_P(AtomicOutputCase, AppearsWholeOrNotAtAll) {
    const Case& c = GetParam();
    if (c.place == Place::FullDisk && !privateMounts())
        QUELVOX_SKIP_OUTSIDE_CI("a full disk needs root to mount a small tmpfs");
    prepare(c);
    if (HasFatalFailure())
        return;
    const std::string path = folder + "/report.csv";
    const std::vector<std::string> namesBefore = namesIn(folder);

    const ChildOutcome outcome = c.place == Place::ReadOnlyFolder
                                     ? asUnprivileged([&] { return writeOutput(path, c); })
                                     : writeOutput(path, c);
    EXPECT_EQ(outcome.ok, c.committed ? 1 : 0);
    EXPECT_EQ(outcome.error, c.error) << fileErrorText(outcome.error);

    // What lies under the name: the whole new output, or what was there.
    const std::string real = c.before == Before::SymlinkToOld ? folder + "/old.csv" : path;
    if (c.committed) {
        EXPECT_EQ(readBytes(real), newContent(c.bytes));
        EXPECT_EQ(namesIn(folder), c.before == Before::Nothing
                                       ? std::vector<std::string>{"report.csv"}
                                       : namesBefore);
    } else {
        EXPECT_EQ(namesIn(folder), namesBefore) << "a temporary file was left or a file appeared";
        if (c.before == Before::OldFile) {
            EXPECT_EQ(readBytes(real), kOld);
        }
    }
    struct stat info {};
    if (c.before == Before::SymlinkToOld) {
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the symlink itself was replaced";
    }
    if (c.before == Before::OldFile || c.before == Before::SymlinkToOld) {
        ASSERT_EQ(::stat(real.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicOutputCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// write() and stream() feed one file in order, and a commit after a failure
// (here: the target cannot be made) refuses instead of writing anything.
TEST(AtomicOutput, WritesAndStreamShareOneFileInOrder) {
    TempDirectory dir;
    const std::string path = dir.path() + "mixed.txt";
    {
        AtomicOutput out(path);
        ASSERT_TRUE(out.isOpen()) << fileErrorText(out.error());
        out.stream() << "one " << 2 << ' ';
        EXPECT_TRUE(out.write("three"));
        out.stream() << " four\n";
        EXPECT_FALSE(fs::exists(path)) << "visible before the commit";
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(readBytes(path), "one 2 three four\n");
    AtomicOutput nowhere(dir.path() + "no/such/folder/x");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_EQ(nowhere.error(), ENOENT);
}

} // namespace

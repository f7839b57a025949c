/*
 * Checks the file helpers on real files: folder creation, whole-file reads, replacement through a
 * temporary file, and removal of temporaries left by writers that have ended. Many cases hand
 * files to an unprivileged child with giveToChild and run the call there through asUnprivileged,
 * so permission checks apply even when the test process is root. The FileCase table pairs a setup
 * lambda, the expected result and error, and a check lambda that runs once the folder is readable
 * again. Errors are compared as errno values, plus kNotRegularFile for anything that is not a
 * regular file.
 */
#include "core/files/FileSystem.h"

#include "tests/support/TempDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Counts every entry in the folder; tests use it to show no temporary file was left beside the
// target.
std::size_t entryCount(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(FileSystemTest, CreatesEveryFolderAlongThePath) {
    TempDirectory dir;
    createDirectories(dir.path() + "a/b\\c/d");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b\\c/d"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b"));
    createDirectories(dir.path() + "a/b"); // exists already: ignored
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b"));
}

TEST(FileSystemTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempDirectory dir;
    std::string path = dir.path() + "f.txt";
    // The file exists first, so the test covers replacement rather than creation.
    writeBytes(path, "old content");
    int error = -1;
    ASSERT_TRUE(writeFileAtomically(path, "new", error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readBytes(path), "new");
    // A single entry shows the temporary file did not stay in the folder.
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

// A full disk in the middle of the write, made with the file-size limit: the
// old file must stay whole and the temporary file must go.
TEST(FileSystemTest, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    TempDirectory dir;
    std::string path = dir.path() + "f.txt";
    const std::string old(1000, 'o');
    writeBytes(path, old);

    // The current file-size limit is saved so it can be put back after the write.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it makes
    // the write fail with EFBIG instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 4096 bytes is above the 1000-byte old file but far below the 100000 bytes written, so the
    // write fails partway through.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    bool written = writeFileAtomically(path, std::string(100000, 'n'), error);
    // Limit and handler are restored before any check, so a failed expectation cannot leave later
    // tests under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(FileSystemTest, WriteIntoMissingFolderFails) {
    TempDirectory dir;
    int error = 0;
    // The parent folder is missing: the write fails with ENOENT rather than making the folder.
    EXPECT_FALSE(writeFileAtomically(dir.path() + "none/f.txt", "x", error));
    EXPECT_EQ(error, ENOENT);
}

TEST(FileSystemTest, ReadsWholeFilesAndRefusesFolders) {
    TempDirectory dir;
    std::string bytes(200000, 'x');
    // A zero byte at offset 5 and 200000 bytes in all check that the read is not cut short at a
    // zero byte and returns the full length.
    bytes[5] = '\0';
    writeBytes(dir.path() + "f", bytes);
    std::string out;
    int error = 0;
    ASSERT_TRUE(readWholeFile(dir.path() + "f", out, error));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(readWholeFile(dir.path(), out, error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(readWholeFile(dir.path() + "missing", out, error));
    EXPECT_EQ(error, ENOENT);
    // After both failures `out` still holds the earlier contents, so a failed read leaves the
    // output string untouched.
    EXPECT_EQ(out, bytes);
}

// ---- What the old file was survives the save: a table of real files ----

struct FileCase {
    // Also used as the parameter name in the instantiation below.
    const char* name;
    // Makes the file "f" (and whatever else) in the folder, as root.
    std::function<void(const std::string& dir)> setup;
    bool written; // the save's answer as the unprivileged user
    int error;    // its error when it fails
    // Runs after the folder is made readable again, checking what the file and folder hold.
    std::function<void(const std::string& dir)> check;
};

// lstat rather than stat, so a symlink reports its own type instead of its target's.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// The mode is set after the file is handed to the child.
void fileOwnedByChild(const std::string& path, const std::string& bytes, mode_t mode) {
    writeBytes(path, bytes);
    giveToChild(path);
    ::chmod(path.c_str(), mode);
}

std::vector<FileCase> fileCases() {
    std::vector<FileCase> cases = {
        {"ReadOnlyFileIsNotWritten",
         [](const std::string& d) { fileOwnedByChild(d + "f", "old", 0444); }, false, EACCES,
         [](const std::string& d) {
             // The mode is unchanged too, so the refusal did not alter permissions to get in.
             EXPECT_EQ(readBytes(d + "f"), "old");
             EXPECT_EQ(modeOf(d + "f") & 07777, 0444u);
         }},
        {"UnreadableUnwritableFileIsNotWritten",
         [](const std::string& d) { fileOwnedByChild(d + "f", "old", 0000); }, false, EACCES,
         [](const std::string& d) { EXPECT_EQ(readBytes(d + "f"), "old"); }},
        {"PrivateFileStaysPrivate",
         [](const std::string& d) { fileOwnedByChild(d + "f", "old", 0600); }, true, 0,
         [](const std::string& d) {
             EXPECT_EQ(readBytes(d + "f"), "new");
             // The replacement keeps the old file's 0600 mode.
             EXPECT_EQ(modeOf(d + "f") & 07777, 0600u);
         }},
        {"GroupReadableModeIsKept",
         [](const std::string& d) { fileOwnedByChild(d + "f", "old", 0640); }, true, 0,
         [](const std::string& d) { EXPECT_EQ(modeOf(d + "f") & 07777, 0640u); }},
        {"SymlinkIsFollowedAndStaysALink",
         [](const std::string& d) {
             ::mkdir((d + "real").c_str(), 0755);
             // The target folder belongs to the child, as does the target inside it.
             giveToChild(d + "real");
             fileOwnedByChild(d + "real/target", "old", 0600);
             ::symlink("real/target", (d + "f").c_str());
             giveToChild(d + "f");
         },
         true, 0,
         [](const std::string& d) {
             // The link stays a link, the new bytes land in its target with the 0600 mode kept,
             // and the single entry shows no temporary file was left beside the target.
             EXPECT_TRUE(S_ISLNK(modeOf(d + "f")));
             EXPECT_EQ(readBytes(d + "real/target"), "new");
             EXPECT_EQ(modeOf(d + "real/target") & 07777, 0600u);
             EXPECT_EQ(entryCount(d + "real"), 1u);
         }},
        {"DanglingSymlinkCreatesItsTarget",
         [](const std::string& d) {
             ::symlink("made", (d + "f").c_str());
             // A link to a name that does not exist: the save creates "made" through it and the
             // link stays.
             giveToChild(d + "f");
         },
         true, 0,
         [](const std::string& d) {
             EXPECT_TRUE(S_ISLNK(modeOf(d + "f")));
             EXPECT_EQ(readBytes(d + "made"), "new");
         }},
        {"FifoIsNeverWritten",
         [](const std::string& d) {
             ::mkfifo((d + "f").c_str(), 0666);
             // A FIFO is refused with kNotRegularFile and is still a FIFO afterwards.
             giveToChild(d + "f");
         },
         false, kNotRegularFile,
         [](const std::string& d) { EXPECT_TRUE(S_ISFIFO(modeOf(d + "f"))); }},
        {"WritableFileInReadOnlyFolderIsRewrittenInPlace",
         [](const std::string& d) {
             // The folder becomes read-only, so nothing new can be made in it, but the file itself
             // stays writable; the old contents are longer than "new", so reading exactly "new"
             // shows the file was cut to the new length, and one entry shows nothing else was
             // created.
             fileOwnedByChild(d + "f", "old content, longer than the new", 0644);
             ::chmod(d.c_str(), 0555);
         },
         true, 0,
         [](const std::string& d) {
             EXPECT_EQ(readBytes(d + "f"), "new");
             EXPECT_EQ(entryCount(d), 1u);
         }},
        {"NoFileInReadOnlyFolderFails", [](const std::string& d) { ::chmod(d.c_str(), 0555); },
         false, EACCES, [](const std::string& d) { EXPECT_EQ(entryCount(d), 0u); }},
    };
    // Only when running as root: a file root made with mode 0644 must be refused with EACCES, and
    // the check confirms root still owns it with its old contents.
    if (::geteuid() == 0)
        cases.push_back({"AdministratorsFileIsNotWritten",
                         [](const std::string& d) {
                             writeBytes(d + "f", "old");
                             ::chmod((d + "f").c_str(), 0644);
                         },
                         false, EACCES,
                         [](const std::string& d) {
                             struct stat info {};
                             ::stat((d + "f").c_str(), &info);
                             EXPECT_EQ(info.st_uid, 0u);
                             EXPECT_EQ(readBytes(d + "f"), "old");
                         }});
    return cases;
}

class FileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileCaseTest, SaveAsAnOrdinaryUser) {
    const FileCase& c = GetParam();
    TempDirectory dir;
    const std::string d = dir.path();
    ::chmod(d.c_str(), 0755);
    // The test folder belongs to the child, so in the ordinary cases the save can create files in
    // it.
    giveToChild(d);
    c.setup(d);
    // The save runs in the unprivileged child; only its result and error come back through
    // ChildOutcome.
    ChildOutcome outcome = asUnprivileged([&] {
        int error = 0;
        bool ok = writeFileAtomically(d + "f", "new", error);
        return ChildOutcome{ok ? 1 : 0, error};
    });
    ::chmod(d.c_str(), 0755); // so the check and the clean-up can look inside
    EXPECT_EQ(outcome.ok, c.written ? 1 : 0);
    // The error is checked only when the save is expected to fail.
    if (!c.written)
        EXPECT_EQ(outcome.error, c.error) << fileErrorText(outcome.error);
    c.check(d);
}

INSTANTIATE_TEST_SUITE_P(Files, FileCaseTest, ::testing::ValuesIn(fileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only regular files are read: a FIFO without a writer and an endless device
// would block start-up or read until memory runs out.
TEST(FileSystemTest, ReadsOnlyRegularFiles) {
    TempDirectory dir;
    const std::string d = dir.path();
    ::chmod(d.c_str(), 0755);
    ::mkfifo((d + "fifo").c_str(), 0666);
    ::symlink("/dev/zero", (d + "zero").c_str());
    writeBytes(d + "plain", "text");
    ::symlink("plain", (d + "link").c_str());
    // Owned by the child but mode 0000, so even its owner is refused with EACCES.
    fileOwnedByChild(d + "secret", "text", 0000);
    struct ReadCase {
        const char* name;
        bool read;
        int error;
    };
    for (const ReadCase& c :
         {ReadCase{"fifo", false, kNotRegularFile}, ReadCase{"zero", false, kNotRegularFile},
          ReadCase{"link", true, 0}, ReadCase{"secret", false, EACCES}}) {
        // A case counts as read only if the call succeeds and the bytes equal "text", so the
        // followed link must reach the plain file.
        ChildOutcome outcome = asUnprivileged([&] {
            std::string out;
            int error = 0;
            bool ok = readWholeFile(d + c.name, out, error);
            return ChildOutcome{ok && out == "text" ? 1 : 0, error};
        });
        EXPECT_EQ(outcome.ok, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

// Another process's lock on the file: the save fails as opening it would.
TEST(FileSystemTest, LockedFileIsNotReplaced) {
    TempDirectory dir;
    const std::string path = dir.path() + "f";
    writeBytes(path, "old");
    // Kind 0 takes a whole-file record lock with fcntl and kind 1 an flock lock; the save must be
    // refused under both.
    for (int kind : {0, 1}) {
        int holder[2];
        ASSERT_EQ(::pipe(holder), 0);
        pid_t child = ::fork();
        // The child opens and locks the file, reports through the pipe whether the lock was taken,
        // then waits until it is killed, so the lock is held during the save.
        if (child == 0) {
            int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            bool locked = kind == 0 ? ::fcntl(fd, F_SETLK, &lock) == 0 : ::flock(fd, LOCK_EX) == 0;
            char byte = locked ? 1 : 0;
            [[maybe_unused]] ssize_t w = ::write(holder[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        // Waiting for the child's byte orders the save after the lock is taken; without it the
        // save could run first and succeed.
        ASSERT_EQ(::read(holder[0], &byte, 1), 1);
        ASSERT_EQ(byte, 1);
        int error = 0;
        EXPECT_FALSE(writeFileAtomically(path, "new", error)) << kind;
        // EAGAIN is the error a non-blocking lock attempt gives while another process holds the
        // lock.
        EXPECT_EQ(error, EAGAIN);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(holder[0]);
        ::close(holder[1]);
        // The file still holds "old" after the refused save.
        EXPECT_EQ(readBytes(path), "old");
    }
    int error = 0;
    EXPECT_TRUE(writeFileAtomically(path, "new", error)); // the lock died with its holder
}

TEST(FileSystemTest, RemovesOnlyLeftoverTemporariesOfEndedWriters) {
    TempDirectory dir;
    const std::string path = dir.path() + "f.xml";
    // A child that exits at once and is reaped, so its pid names a writer that has ended.
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Temporaries are named "<target>.tmp-<pid>-<number>".
    const std::string endedName = "f.xml.tmp-" + std::to_string(ended) + "-3";
    const std::string ownName = "f.xml.tmp-" + std::to_string(::getpid()) + "-1";
    // Only endedName matches the target, an ended pid and a number: ownName's writer is this
    // process, "f.xml.tmp-x" has no pid, the "other" name belongs to another target, and "f.xml"
    // is the target itself.
    for (const std::string& name :
         {endedName, ownName, std::string("f.xml.tmp-x"),
          "other.tmp-" + std::to_string(ended) + "-1", std::string("f.xml")})
        writeBytes(dir.path() + name, "x");
    ::mkfifo((dir.path() + "f.xml.tmp-" + std::to_string(ended) + "-4").c_str(), 0600);

    // The return value is the number of files removed.
    EXPECT_EQ(removeLeftoverTemporaries(path), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + endedName));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + ownName)); // its writer still runs
    // Five remain: the four other files and the FIFO, which is kept even though its name matches
    // an ended writer.
    EXPECT_EQ(entryCount(dir.path()), 5u);
}

} // namespace

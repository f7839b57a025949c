/*
 * Tests the file helpers on real folders in a temporary directory: creating nested folders,
 * replacing a file atomically and reading a whole file. Each failure case checks both the false
 * return and the errno-style code written to `error`.
 */
#include "files/FileSystem.h"

#include "tests/settings/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

// Counts every entry in the folder, so a count of 1 shows that no temporary file was left beside
// the target.
std::size_t entryCount(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(FileSystemTest, CreatesEveryFolderAlongThePath) {
    TempDirectory dir;
    // With std::filesystem on POSIX only '/' separates names, so "b\c" is checked as one folder
    // name.
    createDirectories(dir.path() + "a/b\\c/d");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b\\c/d"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b"));
    createDirectories(dir.path() + "a/b"); // exists already: ignored
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "a/b"));
}

TEST(FileSystemTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempDirectory dir;
    std::string path = dir.path() + "f.txt";
    writeBytes(path, "old content");
    int error = -1;
    ASSERT_TRUE(writeFileAtomically(path, "new", error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readBytes(path), "new");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

// A full disk in the middle of the write, made with the file-size limit: the
// old file must stay whole and the temporary file must go.
TEST(FileSystemTest, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    TempDirectory dir;
    std::string path = dir.path() + "f.txt";
    const std::string old(1000, 'o');
    writeBytes(path, old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ lets going over the limit fail the write with EFBIG instead of ending the
    // process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The 1000-byte old file is under 4096 bytes, but the 100000-byte new content is over it.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    bool written = writeFileAtomically(path, std::string(100000, 'n'), error);
    // The limit and handler are put back before any check runs, so later tests run with the usual
    // limits.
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
    EXPECT_FALSE(writeFileAtomically(dir.path() + "none/f.txt", "x", error));
    EXPECT_EQ(error, ENOENT);
}

TEST(FileSystemTest, ReadsWholeFilesAndRefusesFolders) {
    TempDirectory dir;
    std::string bytes(200000, 'x');
    // The zero byte checks that the read keeps the full 200000 bytes rather than stopping at it.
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
    // Both failed reads left `out` as it was after the successful read.
    EXPECT_EQ(out, bytes);
}

} // namespace

// The operational log's line format and its rotating file, on a temporary folder.
#include "core/oplog/OperationalLog.h"
#include "core/oplog/RotatingFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes a unique folder under the system temporary directory and removes it with everything in it
// on destruction, ignoring any error.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "oplog-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, which is why the string's writable buffer is
        // passed.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Each case pins a UTC stamp with three millisecond digits and a trailing Z, then the level, the
// category, ": " and the text. Each '\n' or '\r' inside the text becomes a space, so
// "two\nlines\r" ends as "two lines " and the entry stays on one line.
TEST(LogLine, UtcStampToTheMillisecondLevelCategoryAndOneLine) {
    struct Case {
        const char* label;
        long long msSinceEpoch;
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"plain", 1797240349123, "Socket open",
         "2026-12-14T09:25:49.123Z info reception.socket: Socket open\n"},
        {"whole second", 1797240349000, "x", "2026-12-14T09:25:49.000Z info reception.socket: x\n"},
        {"epoch", 0, "x", "1970-01-01T00:00:00.000Z info reception.socket: x\n"},
        {"line breaks inside", 1797240349123, "two\nlines\r",
         "2026-12-14T09:25:49.123Z info reception.socket: two lines \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oplog::formatLine(system_clock::time_point(milliseconds(c.msSinceEpoch)), "info",
                                    "reception.socket", c.text),
                  c.line)
            << c.label;
}

TEST(LogLine, ErrnoTextNamesTheReasonAndNumber) {
    EXPECT_EQ(oplog::errnoText(EADDRINUSE), "Address already in use (errno 98)");
}

// The missing Logs folder is created on the first append, and a second RotatingFile on the same
// path continues the existing file instead of truncating it.
TEST(RotatingFile, CreatesItsFolderAndAppends) {
    TempFolder folder;
    const fs::path path = folder.path() / "Logs" / "quelvox-lv.log";
    {
        oplog::RotatingFile file(path.string());
        ASSERT_TRUE(file.append("one\n"));
        ASSERT_TRUE(file.append("two\n"));
    }
    oplog::RotatingFile again(path.string());
    ASSERT_TRUE(again.append("three\n"));
    EXPECT_EQ(contents(path), "one\ntwo\nthree\n") << "a restart appends";
}

// Files of at most 10 bytes, 3 kept: lines of 4 bytes, so two per file.
TEST(RotatingFile, RotatesBeforeALineWouldPassTheLimitKeepingTheNewestFiles) {
    // Trace: aaa and bbb fill 8 bytes, and ccc would pass 10, so the file rotates. After g, the
    // live file holds ggg, .1 holds eee and fff, .2 holds ccc and ddd, and aaa and bbb were
    // dropped, since the live file counts as one of the 3.
    TempFolder folder;
    const fs::path path = folder.path() / "x.log";
    oplog::RotatingFile file(path.string(), 10, 3);
    for (char c = 'a'; c <= 'g'; ++c)
        ASSERT_TRUE(file.append(std::string(3, c) + "\n"));
    EXPECT_EQ(contents(path), "ggg\n");
    EXPECT_EQ(contents(folder.path() / "x.log.1"), "eee\nfff\n");
    EXPECT_EQ(contents(folder.path() / "x.log.2"), "ccc\nddd\n");
    EXPECT_FALSE(fs::exists(folder.path() / "x.log.3")) << "only 3 files are kept";
}

// An oversized line is written whole into an empty file; the next line then rotates it to .1.
TEST(RotatingFile, ALineLongerThanTheLimitStillGetsWritten) {
    TempFolder folder;
    const fs::path path = folder.path() / "x.log";
    oplog::RotatingFile file(path.string(), 10, 2);
    ASSERT_TRUE(file.append(std::string(30, 'L') + "\n"));
    ASSERT_TRUE(file.append("s\n"));
    EXPECT_EQ(contents(path), "s\n");
    EXPECT_EQ(contents(folder.path() / "x.log.1"), std::string(30, 'L') + "\n");
}

// The folder's permissions matter only to a user that is not root, so as root
// the case runs in a child that has dropped to "nobody".
int unwritableFolderCase() {
    // Each return code names the failing step for the forked parent. The same RotatingFile object
    // must fail while the folder is read-only and then write once permission is back.
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    oplog::RotatingFile file((folder.path() / "x.log").string());
    if (file.append("lost\n"))
        return 2;
    fs::permissions(folder.path(), fs::perms::owner_all);
    if (!file.append("kept\n"))
        return 3;
    return contents(folder.path() / "x.log") == "kept\n" ? 0 : 4;
}

TEST(RotatingFile, AnUnwritableFolderFailsAndRecoversLater) {
    if (geteuid() != 0) {
        EXPECT_EQ(unwritableFolderCase(), 0);
        return;
    }
    // The child drops supplementary groups, then the group, then the user; once the user is
    // changed, the process could no longer change its group.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(1);
        // _exit ends the child without running the copied test framework's exit handling; the exit
        // status carries the case's result.
        _exit(unwritableFolderCase());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: could not drop to nobody; 2: written into a "
                                         "read-only folder; 3: not written once writable; "
                                         "4: wrong contents";
}

} // namespace

/*
 * Checks how resolveDataFolders chooses a layout and the config, data and share folders from the
 * program's folder, working directory, home, XDG variables and a data-dir option, and that
 * createDataFolders makes missing folders. Each table row creates folders and files below a
 * temporary root, rewrites inputs written "@/..." to that root, resolves, and compares the layout
 * and three folders after the same rewrite. Rows that need a read-only program folder are resolved
 * in a child process that gives up root's rights, so the folder stays unwritable whoever runs the
 * tests.
 */
#include "core/locations/DataFolders.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Layout = DataFolders::Layout;

// One row: the files present below a temporary root, the inputs (paths below
// the root are written "@/..."), and the folders expected.
struct FolderCase {
    const char* name;
    std::vector<std::string> folders; // created below the root
    std::vector<std::string> files;   // created below the root
    // When set, the program folder is made 0555 before resolving and put back to 0755 afterwards,
    // so the temporary root can still be removed.
    bool readOnlyExecutableDir;
    FolderInputs inputs;
    Layout layout;
    const char* configDir;
    const char* dataDir;
    const char* shareDir;
};

// Lets gtest print a failing row by its name rather than as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

std::string expand(const std::string& text, const std::string& root) {
    // Only a leading "@/" is replaced, and the "@" and slash both go because the root already ends
    // in '/': root "R/" with "@/bin/" gives "R/bin/". Texts such as "demo", "cfg" or "" come back
    // unchanged.
    if (text.rfind("@/", 0) == 0)
        return root + text.substr(2);
    return text;
}

// Inputs of a program run from exeDir, with no data-dir option and the XDG variables empty; the
// rows expect empty XDG values to fall back to folders below home.
FolderInputs installedAt(const char* exeDir) {
    FolderInputs in;
    in.executableDir = exeDir;
    in.workingDir = "@/work";
    in.home = "@/home";
    return in;
}

// Takes the inputs by value and returns the changed copy, so a row can build on installedAt in one
// expression.
FolderInputs with(FolderInputs in, const char* option, const char* config = "",
                  const char* data = "") {
    in.dataDirOption = option;
    in.xdgConfigHome = config;
    in.xdgDataHome = data;
    return in;
}

// In the Chosen rows an option is resolved against the working directory: "demo" and
// "./x/../demo/" with working directory "@/work" both become "@/work/demo/".
const FolderCase kCases[] = {
    {"BuildFolderKeepsEverythingBesideTheProgram",
     {"bin/Wavs"},
     {},
     false,
     installedAt("@/bin/"),
     Layout::Portable,
     "@/bin/",
     "@/bin/",
     "@/bin/"},
    {"SettingsBesideAnInstalledProgramMakeItPortable",
     {"usr/bin", "usr/share/quelvox"},
     {"usr/bin/settingsrv.ini"},
     false,
     installedAt("@/usr/bin/"),
     Layout::Portable,
     "@/usr/bin/",
     "@/usr/bin/",
     "@/usr/bin/"},
    // An administrator can write to /usr/bin; the files still go to the XDG folders.
    {"InstalledProgramUsesTheXdgFoldersEvenWhenBinIsWritable",
     {"usr/bin", "usr/share/quelvox"},
     {},
     false,
     with(installedAt("@/usr/bin/"), "", "@/cfg", "@/dat"),
     Layout::Installed,
     "@/cfg/quelvox/",
     "@/dat/quelvox/",
     "@/usr/share/quelvox/"},
    {"XdgDefaultsBelowHome",
     {"usr/bin", "usr/share/quelvox"},
     {},
     false,
     installedAt("@/usr/bin/"),
     Layout::Installed,
     "@/home/.config/quelvox/",
     "@/home/.local/share/quelvox/",
     "@/usr/share/quelvox/"},
    {"RelativeXdgVariablesAreIgnored",
     {"usr/bin", "usr/share/quelvox"},
     {},
     false,
     with(installedAt("@/usr/bin/"), "", "cfg", "./dat"),
     Layout::Installed,
     "@/home/.config/quelvox/",
     "@/home/.local/share/quelvox/",
     "@/usr/share/quelvox/"},
    {"ReadOnlyCopyWithoutShareFolderReadsItsSoundBesideTheProgram",
     {"opt/q"},
     {},
     true,
     with(installedAt("@/opt/q/"), "", "@/cfg"),
     Layout::Installed,
     "@/cfg/quelvox/",
     "@/home/.local/share/quelvox/",
     "@/opt/q/"},
    {"RelativeDataDirIsMadeAbsolute",
     {"bin/Wavs", "work/demo/Help"},
     {},
     false,
     with(installedAt("@/bin/"), "demo"),
     Layout::Chosen,
     "@/work/demo/",
     "@/work/demo/",
     "@/work/demo/"},
    {"DataDirWithDotsIsNormalised",
     {"bin", "work/demo/Wavs"},
     {},
     false,
     with(installedAt("@/bin/"), "./x/../demo/"),
     Layout::Chosen,
     "@/work/demo/",
     "@/work/demo/",
     "@/work/demo/"},
    {"EmptyDataDirReadsTheInstalledSoundAndManual",
     {"usr/bin", "usr/share/quelvox"},
     {},
     false,
     with(installedAt("@/usr/bin/"), "@/wall"),
     Layout::Chosen,
     "@/wall/",
     "@/wall/",
     "@/usr/share/quelvox/"},
};

// Each test gets a fresh TempDirectory, and root() is its path.
class DataFoldersTest : public ::testing::TestWithParam<FolderCase> {
  protected:
    std::string root() const { return dir.path(); }
    TempDirectory dir;
};

// Runs the resolution in a child without root's right to write anywhere, so
// a read-only folder is read-only whoever runs the tests.
DataFolders resolveUnprivileged(const FolderInputs& in) {
    // A process that is not root is already bound by the permission bits, so it resolves directly.
    if (::geteuid() != 0)
        return resolveDataFolders(in);
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group is dropped before the user, since once the user id is dropped the process may
        // no longer change its group. On failure the child exits with status 2 without writing,
        // and the parent then returns a default DataFolders.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const DataFolders f = resolveDataFolders(in);
        // The answer goes back as four newline-terminated lines: the layout as its integer value,
        // then the config, data and share folders.
        const std::string text = std::to_string(static_cast<int>(f.layout)) + "\n" + f.configDir +
                                 "\n" + f.dataDir + "\n" + f.shareDir + "\n";
        [[maybe_unused]] auto n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    // Reads until end of file, which arrives once the child exits; the parent closed its own write
    // end first, otherwise read would never return 0.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    DataFolders f;
    std::vector<std::string> lines;
    // Splits at each '\n'; any text after the last newline is dropped.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    // Anything but exactly four lines, such as from a child that exited with status 2, yields a
    // default DataFolders, which then fails the row's comparisons.
    if (lines.size() != 4)
        return f;
    f.layout = static_cast<Layout>(std::stoi(lines[0]));
    f.configDir = lines[1];
    f.dataDir = lines[2];
    f.shareDir = lines[3];
    return f;
}

TEST_P(DataFoldersTest, ChoosesTheFolders) {
    const FolderCase& c = GetParam();
    const std::string r = root();
    ::chmod(r.c_str(), 0755); // the unprivileged child must reach the folders
    for (const std::string& folder : c.folders)
        std::filesystem::create_directories(r + folder);
    // Only the presence of the file matters to the rows; in the portable row it is the settings
    // file beside the installed program.
    for (const std::string& file : c.files)
        writeBytes(r + file, "[Application]\n");
    FolderInputs in = c.inputs;
    // Every input beginning "@/" becomes a path below this test's root; relative options stay
    // relative, so resolution must make them absolute.
    for (std::string* field : {&in.executableDir, &in.workingDir, &in.home, &in.xdgConfigHome,
                               &in.xdgDataHome, &in.dataDirOption})
        *field = expand(*field, r);
    if (c.readOnlyExecutableDir)
        ::chmod(in.executableDir.c_str(), 0555);

    // Only rows with a read-only program folder pay for the forked child.
    const DataFolders f =
        c.readOnlyExecutableDir ? resolveUnprivileged(in) : resolveDataFolders(in);
    EXPECT_EQ(f.layout, c.layout);
    EXPECT_EQ(f.configDir, expand(c.configDir, r));
    EXPECT_EQ(f.dataDir, expand(c.dataDir, r));
    EXPECT_EQ(f.shareDir, expand(c.shareDir, r));
    ::chmod(in.executableDir.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DataFoldersTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Missing config and data folders are created with their parents, and the data folder must be
// private (mode 0700). A second call on folders that already exist succeeds. When a path component
// is a file, the call fails and reports the folder it could not make together with the errno.
TEST(CreateDataFolders, MakesMissingFoldersPrivateAndReportsAFileInTheWay) {
    TempDirectory dir;
    DataFolders f;
    f.configDir = dir.path() + "home/.config/quelvox/";
    f.dataDir = dir.path() + "home/.local/share/quelvox/";
    std::string failed;
    int error = 0;
    ASSERT_TRUE(createDataFolders(f, failed, error));
    struct stat st {};
    ASSERT_EQ(::stat(f.dataDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(createDataFolders(f, failed, error)) << "existing folders are fine";

    // A plain file named "blocked" makes "blocked/quelvox/" impossible to create: mkdir below a
    // non-directory fails with ENOTDIR.
    writeBytes(dir.path() + "blocked", "");
    f.dataDir = dir.path() + "blocked/quelvox/";
    EXPECT_FALSE(createDataFolders(f, failed, error));
    EXPECT_EQ(failed, f.dataDir);
    EXPECT_EQ(error, ENOTDIR);
}

} // namespace

/*
 * Decides where settings, written data and read-only files live, from inputs that fromProcess
 * gathers from the process or that a test supplies. resolveDataFolders puts everything in one
 * folder for --data-dir, taking the share folder from the choice without the option when that
 * folder lacks Wavs and Help. Otherwise withoutOption picks a portable layout beside the
 * executable or the XDG folders. Every path passes through withSlash, so callers append file names
 * directly, and createDataFolders makes only the config and data folders.
 */
#include "core/locations/DataFolders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string withSlash(std::string dir) {
    // An empty text becomes "/".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// `path` taken against `base` when relative, with "." and ".." resolved.
std::string absoluteFolder(const std::string& path, const std::string& base) {
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(base) / p;
    // "data/../logs" taken against "/home/u" gives "/home/u/logs/", and a path already ending in
    // "/" gets no second one.
    std::string text = p.lexically_normal().string();
    return withSlash(text);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    // Anything that exists and is not a directory counts, a device or FIFO included.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isWritableDirectory(const std::string& path) {
    // Creating entries inside needs both write and search permission. access checks the real
    // user's rights.
    return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The XDG base directory rules: a variable that is unset, empty or relative is
// ignored and the default below $HOME applies.
std::string xdgFolder(const std::string& variable, const std::string& home,
                      const char* defaultBelowHome) {
    // With the variable unset and home "/home/u", the config folder becomes
    // "/home/u/.config/quelvox/". A relative value such as "cfg" is ignored the same way.
    const std::string base = !variable.empty() && variable.front() == '/'
                                 ? variable
                                 : withSlash(home) + defaultBelowHome;
    return absoluteFolder(std::string(kXdgSubfolder), base);
}

std::string getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string executableDirectory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return withSlash(std::filesystem::current_path(error).string());
    return withSlash(exe.parent_path().string());
}

std::string homeDirectory() {
    std::string home = getEnvironment("HOME");
    // A set HOME wins over the password entry. An empty or unset one falls back to that entry,
    // then to "/".
    if (!home.empty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// mkdir -p with `mode` for each folder it creates.
bool makeFolders(const std::string& path, mode_t mode, int& error) {
    std::string prefix;
    // at runs up to path.size() inclusive so the whole path is made even without a trailing "/":
    // "/a/b/" tries "/a", "/a/b", then "/a/b/".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        prefix = path.substr(0, at);
        // EEXIST also passes an existing file in the way, which the isDirectory check below
        // reports as ENOTDIR. The mode applies only to new folders and is narrowed further by the
        // umask.
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    if (!isDirectory(path)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

DataFolders DataFolders::inOneFolder(std::string directory) {
    DataFolders folders;
    folders.layout = Layout::Chosen;
    folders.configDir = withSlash(std::move(directory));
    folders.dataDir = folders.configDir;
    folders.shareDir = folders.configDir;
    return folders;
}

FolderInputs FolderInputs::fromProcess(std::string dataDirOption) {
    FolderInputs in;
    in.executableDir = executableDirectory();
    in.dataDirOption = std::move(dataDirOption);
    std::error_code error;
    in.workingDir = std::filesystem::current_path(error).string();
    in.home = homeDirectory();
    in.xdgConfigHome = getEnvironment("XDG_CONFIG_HOME");
    in.xdgDataHome = getEnvironment("XDG_DATA_HOME");
    return in;
}

namespace {

DataFolders withoutOption(const FolderInputs& in) {
    const std::string exeDir = withSlash(in.executableDir);
    // "/usr/bin/" gives "/usr/share/quelvox/".
    const std::string installedShare =
        absoluteFolder(std::string("../") + kInstalledShareSubfolder, exeDir);
    const bool installed = isDirectory(installedShare);
    // A settingsrv.ini beside the executable forces portable even in an installed tree. A writable
    // executable folder does so only when no installed share folder exists.
    const bool portable =
        isFile(exeDir + "settingsrv.ini") || (!installed && isWritableDirectory(exeDir));
    if (portable) {
        DataFolders folders = DataFolders::inOneFolder(exeDir);
        folders.layout = DataFolders::Layout::Portable;
        return folders;
    }
    DataFolders folders;
    folders.layout = DataFolders::Layout::Installed;
    folders.configDir = xdgFolder(in.xdgConfigHome, in.home, ".config");
    folders.dataDir = xdgFolder(in.xdgDataHome, in.home, ".local/share");
    // Without an installed share folder, the sound and manual are read beside the executable.
    folders.shareDir = installed ? installedShare : exeDir;
    return folders;
}

} // namespace

DataFolders resolveDataFolders(const FolderInputs& in) {
    if (in.dataDirOption.empty())
        return withoutOption(in);
    DataFolders folders = DataFolders::inOneFolder(absoluteFolder(in.dataDirOption, in.workingDir));
    // A chosen folder without its own sound and manual reads the program's.
    if (!isDirectory(folders.shareDir + "Wavs") && !isDirectory(folders.shareDir + "Help"))
        folders.shareDir = withoutOption(in).shareDir;
    return folders;
}

bool createDataFolders(const DataFolders& folders, std::string& failedPath, int& error) {
    // configDir is made first, and its failure stops the loop before dataDir is tried.
    for (const std::string* dir : {&folders.configDir, &folders.dataDir}) {
        if (!makeFolders(*dir, 0700, error)) {
            failedPath = *dir;
            return false;
        }
    }
    return true;
}

std::string describeDataFolders(const DataFolders& folders) {
    std::string text;
    text += "Settings:          " + folders.configDir + "settingsrv.ini\n";
    text += "Results and logs:  " + folders.dataDir + "\n";
    text += "Sound and manual:  " + folders.shareDir + "\n";
    return text;
}

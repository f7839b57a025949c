#pragma once

#include <string>

// The three folders the program reads and writes. Each path is absolute and
// ends in "/".
//
// - configDir: settingsrv.ini.
// - dataDir: what the program writes as it runs: Config/ (the kept report
//   results), Logs/ and the loudness log.
// - shareDir: what travels with the program and is only read: Wavs/Notify.wav
//   and Help/QuelvoxManual.pdf.
struct DataFolders {
    enum class Layout {
        Portable,  // all beside the executable (a build or a copied folder)
        Chosen,    // all in the folder named by --data-dir
        Installed, // the user's XDG folders and the installed share folder
    };
    Layout layout = Layout::Portable;
    std::string configDir;
    std::string dataDir;
    std::string shareDir;

    // Every folder is `directory` (made to end in "/").
    static DataFolders inOneFolder(std::string directory);
};

// What the choice of folders depends on. fromProcess() fills it from the
// running process; tests fill it by hand.
struct FolderInputs {
    std::string executableDir; // absolute, ends in "/"
    std::string dataDirOption; // --data-dir as given on the command line; empty when absent
    std::string workingDir;    // against which a relative --data-dir is taken
    std::string home;
    std::string xdgConfigHome; // empty when unset
    std::string xdgDataHome;   // empty when unset

    static FolderInputs fromProcess(std::string dataDirOption);
};

// The folder below a prefix's share/ that an installed program reads its
// sound and manual from ("<prefix>/share/quelvox/", beside "<prefix>/bin/").
inline constexpr const char* kInstalledShareSubfolder = "share/quelvox";
// The folder name below $XDG_CONFIG_HOME and $XDG_DATA_HOME.
inline constexpr const char* kXdgSubfolder = "quelvox";

// Chooses the folders:
// - --data-dir given: everything in that folder, made absolute. The sound and
//   the manual are read from there when it holds Wavs/ or Help/, else from
//   where the program would read them without the option.
// - settingsrv.ini beside the executable: portable, everything beside it.
// - an installed program (share/quelvox/ beside its bin/ folder): the XDG
//   folders, even when the administrator could write to bin/.
// - an executable folder that the user may write: portable.
// - otherwise the XDG folders, with the sound and the manual beside the
//   executable.
DataFolders resolveDataFolders(const FolderInputs& in);

// Creates configDir and dataDir where missing (new folders with mode 0700, as
// the XDG rules ask). False with the folder and errno of the first failure.
bool createDataFolders(const DataFolders& folders, std::string& failedPath, int& error);

// Lines naming the folders in use, for --help and the About box.
std::string describeDataFolders(const DataFolders& folders);

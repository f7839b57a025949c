#pragma once

#include "tests/support/TempDirectory.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

// Puts the whole process under a locale whose decimal point is "," (German),
// as a desktop session in Germany does, for the length of a test; the old
// locale comes back at the end. When the system has no such locale compiled,
// one is made with localedef in a temporary folder (LOCPATH). Without
// localedef's sources the test runs under C.UTF-8 and decimalComma() says so.
class CommaLocale {
  public:
    CommaLocale() {
        const char* old = std::setlocale(LC_ALL, nullptr);
        old_ = old ? old : "C";
        if (!enter("de_DE.UTF-8") && !compileAndEnter())
            std::setlocale(LC_ALL, "C.UTF-8");
    }
    ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the C library now writes and reads "," as the decimal point.
    static bool decimalComma() { return std::localeconv()->decimal_point[0] == ','; }

  private:
    static bool enter(const char* name) {
        return std::setlocale(LC_ALL, name) != nullptr && decimalComma();
    }
    bool compileAndEnter() {
        folder_ = std::make_unique<TempDirectory>();
        const std::string made = folder_->path() + "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return false;
        ::setenv("LOCPATH", folder_->path().c_str(), 1);
        const bool entered = enter("de_DE.UTF-8");
        ::unsetenv("LOCPATH"); // the loaded locale stays; later lookups are normal again
        return entered;
    }

    std::string old_;
    std::unique_ptr<TempDirectory> folder_;
};

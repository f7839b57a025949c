// main() of the program's test executables: one QApplication per process,
// offscreen unless the environment says otherwise.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) && defined(QUELVOX_LSAN_SUPPRESSIONS)
// The leak checker reads the repository's suppressions for Qt and the font
// libraries in every run, test discovery at build time included.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" QUELVOX_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

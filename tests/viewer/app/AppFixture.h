#pragma once

// The application object and its main frame offscreen, inside the test's
// private network namespace, on a settings file whose [Remote] section the
// test gives; the program's message boxes are recorded, not shown.
#include "tests/support/PrivateNetwork.h"
#include "tests/viewer/app/ViewerTestSupport.h"
#include "viewer/app/QuelvoxLVApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace apptest {

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }
    void start(const std::string& remote) {
        std::ofstream(directory + "settingsrv.ini") << "[Remote]\n" << remote << "\n";
        app = std::make_unique<CQuelvoxLVApp>(directory);
        ASSERT_TRUE(app->InitInstance(true));
    }
    void TearDown() override {
        if (app)
            app->ExitInstance();
        std::filesystem::remove_all(directory);
    }

    MessageRecorder recorder;
    std::string directory = makeTempDirectory();
    std::unique_ptr<CQuelvoxLVApp> app;
};

} // namespace apptest

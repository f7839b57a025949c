#pragma once

class CQuelvoxLVApp;

// For the program's exit tests only: with QUELVOX_LV_TEST_STATE set, the
// started program opens one state that an exit must get through ("history",
// "export" (one that runs for minutes), "preferences", "about", "message")
// and writes "test state open: NAME" to standard error once it is open.
// With QUELVOX_LV_TEST_EXIT set to "exit:PATH" or "close:PATH", File > Exit
// is triggered (or the main window closed) once PATH exists.
// Without the variables nothing happens.
void openStateForTest(CQuelvoxLVApp& app);

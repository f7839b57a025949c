#pragma once

#include <QApplication>

#include <memory>

// Creates the application object. When no display can be opened, Qt would
// abort with a message about platform plugins; instead this prints one line
// that says what is missing and ends the process with status 1.
std::unique_ptr<QApplication> openApplicationOrExit(int& argc, char** argv);

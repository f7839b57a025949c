#pragma once

#include <QIcon>

// The application's icon: three loudness bars on a dark rounded square,
// drawn at run time so no image file has to travel with the program.
QIcon applicationIcon();

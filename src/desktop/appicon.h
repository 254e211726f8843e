// The program's icon, drawn in code at the sizes a window icon needs
// (16, 24, 32, 48 and 64 pixels); resources/orvanel.svg is the same picture.
#pragma once
#include <QIcon>

QIcon appIcon();

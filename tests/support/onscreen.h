#pragma once

#include "windowparts.h"

#include <QString>

class QWidget;

// The first of the window's controls (the progress bar too, when shown) that
// lies outside the screen's available area, or the window's frame when that
// does, described with its place; an empty string when all are inside.
QString outsideScreen(const WindowParts &parts, QWidget *window);

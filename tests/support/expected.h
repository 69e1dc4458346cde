#pragma once

#include "tarvolixversion.h"

#include <QString>

// The window's title, which every message box of the tool carries too.
inline const QString windowTitle = QStringLiteral("Tarvolix " TARVOLIX_VERSION);

#pragma once

#include <QPixmap>

class QLabel;

// The picture a label shows, or a null pixmap: the toolkit's call for it
// differs between Qt versions.
QPixmap shownPixmap(const QLabel *label);

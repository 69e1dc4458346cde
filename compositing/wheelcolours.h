#pragma once

#include <QPixmap>

// The wheel as the template's colour space holds it: a wheel that declares
// its colour space (loadWheel()) is converted into the template's, which
// counts as sRGB when templateDeclares is false (what every viewer assumes
// of a file that says nothing). A wheel that declares nothing, or a profile
// the toolkit cannot use, comes back as it is. Its alpha is untouched.
QPixmap inTemplateColours(const QPixmap &wheel, const QPixmap &canvas, bool templateDeclares);

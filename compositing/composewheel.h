#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

// Draws wheel centred on a freshly decoded copy of the template file.
//
// When limitsApply is set, a wheel wider than maxWidth is first scaled down to
// that width, then one taller than maxHeight down to that height, both
// proportionally with smooth filtering; a wheel is never enlarged. It is then
// drawn with source-over blending, its top-left corner at
// ((templateWidth - w) / 2, (templateHeight - h) / 2) truncated toward zero,
// so a wheel larger than the template lands at a negative position and is
// clipped. templateWidth and templateHeight are the reference size measured
// once by the caller, not the size of the copy decoded here.
//
// Returns the canvas, with the template's size and pixel format, or a null
// pixmap when the wheel is null once the limits are applied, and also when the
// template file can no longer be read: there is then nothing to draw on, and
// the caller must not write an empty or broken file for that wheel.
//
// drawnAt, when given, receives where the wheel was drawn on the canvas,
// clipped to it (empty when nothing was drawn).
//
// The wheel is taken by value: a caller that moves its wheel in lets its
// memory go as soon as it is shrunk, before the template is decoded.
QPixmap composeWheel(QPixmap wheel, const QString &templatePath, int templateWidth,
    int templateHeight, bool limitsApply, int maxWidth, int maxHeight, QRect *drawnAt = nullptr);

/*
 * Looks the controls up through the window's whole tree of children and hands them out as plain
 * pointers. The window keeps ownership, so the result is usable only while the window lives. A
 * failed lookup gives a null pointer and no message, which complete() lets the caller detect.
 */
#include "windowparts.h"

#include "mafenetre.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

bool WindowParts::complete() const
{
    // A control added to the struct has to be added here too, or its absence goes unnoticed.
    return templateButton && templateLabel && dirWheelsInputButton && dirWheelsInputLabel
        && dirWheelsOutputButton && dirWheelsOutputLabel && resizeGroup && lancerButton
        && previewLabel && progressBar && maxWidthSpin && maxHeightSpin;
}

WindowParts partsOf(MaFenetre &window)
{
    // By the names the window gives its members, not by where it lays them out.
    WindowParts parts;
    // Both the type and the object name must match: a QLabel named templateButton would leave this
    // pointer null.
    parts.templateButton = window.findChild<QPushButton *>(QStringLiteral("templateButton"));
    parts.templateLabel = window.findChild<QLabel *>(QStringLiteral("templateLabel"));
    parts.dirWheelsInputButton
        = window.findChild<QPushButton *>(QStringLiteral("dirWheelsInputButton"));
    parts.dirWheelsInputLabel = window.findChild<QLabel *>(QStringLiteral("dirWheelsInputLabel"));
    parts.dirWheelsOutputButton
        = window.findChild<QPushButton *>(QStringLiteral("dirWheelsOutputButton"));
    parts.dirWheelsOutputLabel = window.findChild<QLabel *>(QStringLiteral("dirWheelsOutputLabel"));
    parts.resizeGroup = window.findChild<QGroupBox *>(QStringLiteral("resizeGroup"));
    parts.lancerButton = window.findChild<QPushButton *>(QStringLiteral("lancerButton"));
    parts.previewLabel = window.findChild<QLabel *>(QStringLiteral("previewLabel"));
    parts.progressBar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    parts.maxWidthSpin = window.findChild<QSpinBox *>(QStringLiteral("maxWidthSpin"));
    parts.maxHeightSpin = window.findChild<QSpinBox *>(QStringLiteral("maxHeightSpin"));
    return parts;
}

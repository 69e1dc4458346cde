#pragma once

#include "shownpixmap.h" // what the tests read the preview with

class MaFenetre;
class QGroupBox;
class QPixmap;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The window's controls, found by the object names the window gives them
// (those of its members).
struct WindowParts
{
    QPushButton *templateButton = nullptr;
    QLabel *templateLabel = nullptr;
    QPushButton *dirWheelsInputButton = nullptr;
    QLabel *dirWheelsInputLabel = nullptr;
    QPushButton *dirWheelsOutputButton = nullptr;
    QLabel *dirWheelsOutputLabel = nullptr;
    QGroupBox *resizeGroup = nullptr;
    QPushButton *lancerButton = nullptr;
    QLabel *previewLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QSpinBox *maxWidthSpin = nullptr;
    QSpinBox *maxHeightSpin = nullptr;

    bool complete() const;
};

WindowParts partsOf(MaFenetre &window);

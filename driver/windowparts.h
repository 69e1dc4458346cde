#pragma once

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

// What a label shows, null when it shows no picture (Qt 5 and Qt 6 alike).
QPixmap shownPixmap(const QLabel *label);

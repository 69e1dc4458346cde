#pragma once

#include <QString>
#include <QStringList>

// The texts the window must show, written once for every suite.

inline const QString windowTitle = QStringLiteral("Tarvolix 1.0.1");

// The run's closing message for `made` files out of `total` wheels, naming
// the `ignored` paths one per line (the information text when none is).
inline QString expectedSummary(int made, int total, const QStringList &ignored = QStringList())
{
    if (ignored.isEmpty())
        return QString::number(made) + QStringLiteral(" fichiers générés");
    return QString::number(made) + QStringLiteral(" fichiers générés\n")
        + QString::number(total - made) + QStringLiteral(" fichiers ignorés :\n ")
        + ignored.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

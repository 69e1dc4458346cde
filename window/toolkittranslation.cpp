#include "toolkittranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

bool installToolkitTranslation(QCoreApplication *app)
{
    QStringList folders;
#ifdef Q_OS_WIN
    // A Windows installation carries Qt's translations beside the program.
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    folders << QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    // Owned by the application, so it lives as long as the strings are used.
    auto *translator = new QTranslator(app);
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_fr"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

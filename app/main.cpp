#include "mafenetre.h"
#include "toolkittranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installToolkitTranslation(&app);
    // Lives until the process ends, as the only top-level window.
    auto *fenetre = new MaFenetre;
    fenetre->show();
    return app.exec();
}

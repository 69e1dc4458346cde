#include "mafenetre.h"
#include "memoryreuse.h"
#include "sizelimit.h"
#include "toolkittranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    letSizeLimitFailWrites();
    keepLargeBuffersForReuse();
    QApplication app(argc, argv);
    installToolkitTranslation(&app);
    // Lives until the process ends, as the only top-level window.
    auto *fenetre = new MaFenetre;
    fenetre->show();
    return app.exec();
}

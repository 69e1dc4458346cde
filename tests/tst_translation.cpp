// The toolkit's own dialogs speak French once its translation is loaded.

#include "mafenetre.h"
#include "modalscript.h"
#include "toolkittranslation.h"
#include "windowparts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// Clicks the template button once the toolkit's translation is loaded and reads the texts of the
// dialogs that come up. A two-step script answers them: the first dialog is rejected, the second
// acknowledged through its OK button. The texts are caught inside the script and compared after
// the click has returned.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void fileDialogInFrench();
};

void TestTranslation::fileDialogInFrench()
{
    if (!installToolkitTranslation(qApp))
        QSKIP("the toolkit's French translation (qtbase_fr) is not installed");

    MaFenetre window;
    window.show();
    const WindowParts parts = partsOf(window);
    QVERIFY(parts.complete());
    // Both answers are queued before the click, because the dialogs run inside it and nothing
    // after it executes until they are gone.
    ModalScript script;
    QString cancelText, okText;
    script.then([&](QWidget *modal) {
        auto *buttons = modal->findChild<QDialogButtonBox *>();
        if (buttons && buttons->button(QDialogButtonBox::Cancel))
            cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
        static_cast<QDialog *>(modal)->reject();
    });
    script.then([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(QMessageBox::Ok)) {
            okText = box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        } else {
            // A modal of another kind is closed all the same, so that it cannot hold the click
            // forever; okText then stays empty and fails below.
            modal->close();
        }
    });
    QTest::mouseClick(parts.templateButton, Qt::LeftButton);
    QVERIFY2(script.done(), qPrintable(script.report()));
    QCOMPARE(cancelText, QStringLiteral("Annuler"));
    QVERIFY(!okText.isEmpty());
    // The tool's own texts are not touched by the toolkit's translation.
    QCOMPARE(parts.templateButton->text(), QStringLiteral("1 - Sélectionner le wheel template"));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"

// The window as it comes up: title, controls, defaults, icon and wiring.

#include "expected.h"
#include "fixtures.h"
#include "mafenetre.h"
#include "windowparts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QtTest>

// Checks the main window as freshly built, before any user action: its title and flags, layout
// tree, texts, default values, icon, meta-object and button wiring. Qt Test runs the private slots
// in turn, and a slot with a matching _data function runs once for each row that function adds.
// Tests that need a window build their own on the stack, so no state passes from one to the next.
// Controls are reached either by position in the nested layouts or through partsOf(), and some
// tests compare the two routes, so moving a control in the window means changing the indexes here.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void titleAndFlags();
    void layoutTree();
    void controlsColumn_data();
    void controlsColumn();
    void resizeGroupDefaults();
    void spinBoxesClamp_data();
    void spinBoxesClamp();
    void startsEmpty();
    void iconFromResource();
    void metaObjectSlots();
    void buttonsReachSlots_data();
    void buttonsReachSlots();
};

void TestWindow::titleAndFlags()
{
    MaFenetre window;
    QCOMPARE(window.windowTitle(), windowTitle);
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tarvolix"));
    QVERIFY(!window.parentWidget());
    QVERIFY(window.isWindow());
    QVERIFY(!(window.windowFlags() & Qt::WindowContextHelpButtonHint));
}

// Walks down from the window's own layout by item index. A cast to the wrong layout type gives
// null, and QVERIFY then returns from the test, so each level is checked before the next one is
// dereferenced.
void TestWindow::layoutTree()
{
    MaFenetre window;
    auto *main = qobject_cast<QVBoxLayout *>(window.layout());
    QVERIFY(main);
    QCOMPARE(main->count(), 2);
    auto *topRow = qobject_cast<QHBoxLayout *>(main->itemAt(0)->layout());
    auto *progressRow = qobject_cast<QVBoxLayout *>(main->itemAt(1)->layout());
    QVERIFY(topRow);
    QVERIFY(progressRow);
    QCOMPARE(progressRow->count(), 1);
    QCOMPARE(topRow->count(), 2);
    QVERIFY(qobject_cast<QVBoxLayout *>(topRow->itemAt(0)->layout()));
    auto *previewColumn = qobject_cast<QVBoxLayout *>(topRow->itemAt(1)->layout());
    QVERIFY(previewColumn);
    QCOMPARE(previewColumn->count(), 1);
    // The preview label, inside the area that scrolls a picture too large for the screen.
    auto *previewArea = qobject_cast<QScrollArea *>(previewColumn->itemAt(0)->widget());
    QVERIFY(previewArea);
    // Stretch 0 on each item means neither layout favours one by a stretch factor; size hints and
    // policies share out the space.
    for (QBoxLayout *layout :
        { static_cast<QBoxLayout *>(main), static_cast<QBoxLayout *>(topRow) })
        for (int i = 0; i < layout->count(); ++i)
            QCOMPARE(layout->stretch(i), 0);

    const WindowParts parts = partsOf(window);
    QVERIFY(parts.complete());
    QCOMPARE(previewArea->widget(), static_cast<QWidget *>(parts.previewLabel));
    // Layouts place their widgets only when activated, which showing the window ensures; before
    // that the geometries compared below would be meaningless.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, windowSystemWait));
    // The preview sits to the right of the controls.
    QVERIFY(previewArea->geometry().left() > parts.templateButton->geometry().right());
}

// The index is the control's place in the left column, counted from the top. Qt Test turns the
// plain literals into QString as UTF-8, which keeps the accents and fits the QString columns. The
// three path labels are expected empty.
void TestWindow::controlsColumn_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");

    QTest::newRow("template button") << 0 << "QPushButton"
                                     << "1 - Sélectionner le wheel template";
    QTest::newRow("template label") << 1 << "QLabel"
                                    << "";
    QTest::newRow("wheels button") << 2 << "QPushButton"
                                   << "2 - Sélectionner le dossier contenant les png à appliquer";
    QTest::newRow("wheels label") << 3 << "QLabel"
                                  << "";
    QTest::newRow("output button") << 4 << "QPushButton"
                                   << "3 - Sélectionner le dossier où copier les wheels générés";
    QTest::newRow("output label") << 5 << "QLabel"
                                  << "";
    QTest::newRow("resize group") << 6 << "QGroupBox"
                                  << "Redimensionner le wheel détouré";
    QTest::newRow("run button") << 7 << "QPushButton"
                                << "4- Lancer";
}

void TestWindow::controlsColumn()
{
    QFETCH(int, index);
    QFETCH(QString, className);
    QFETCH(QString, text);

    MaFenetre window;
    // First item of the window's layout is the top row, and the first item of that is the controls
    // column.
    QLayout *column = window.layout()->itemAt(0)->layout()->itemAt(0)->layout();
    QCOMPARE(column->count(), 8);
    QWidget *widget = column->itemAt(index)->widget();
    QVERIFY(widget);
    // The meta-object gives the exact class, so a subclass with its own Q_OBJECT would fail here
    // although the casts below would accept it.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), text);
    QVERIFY(widget->toolTip().isEmpty());
    QVERIFY(widget->isEnabled());
}

// Ties what partsOf() calls the width and height boxes to the sentence each one stands in: row 0
// must hold the width box with 400, row 1 the height box with 210. Swapping the rows or the boxes
// fails the widget comparison.
void TestWindow::resizeGroupDefaults()
{
    MaFenetre window;
    const WindowParts parts = partsOf(window);
    QVERIFY(parts.complete());
    QVERIFY(parts.resizeGroup->isCheckable());
    QVERIFY(parts.resizeGroup->isChecked());

    const QLayout *rows = parts.resizeGroup->layout();
    QVERIFY(qobject_cast<const QVBoxLayout *>(rows));
    QCOMPARE(rows->count(), 2);
    const QString leadIns[]
        = { QStringLiteral("Si la largeur dépasse "), QStringLiteral("Si la hauteur dépasse ") };
    const QSpinBox *spins[] = { parts.maxWidthSpin, parts.maxHeightSpin };
    const int values[] = { 400, 210 };
    for (int r = 0; r < 2; ++r) {
        QLayout *row = rows->itemAt(r)->layout();
        QVERIFY(qobject_cast<QHBoxLayout *>(row));
        QCOMPARE(row->count(), 3);
        QCOMPARE(qobject_cast<QLabel *>(row->itemAt(0)->widget())->text(), leadIns[r]);
        QCOMPARE(row->itemAt(1)->widget(), static_cast<const QWidget *>(spins[r]));
        QCOMPARE(qobject_cast<QLabel *>(row->itemAt(2)->widget())->text(),
            QStringLiteral("px redimensionner à cette valeur."));
        QCOMPARE(spins[r]->value(), values[r]);
        QCOMPARE(spins[r]->minimum(), 0);
        QCOMPARE(spins[r]->maximum(), 1000);
        QCOMPARE(spins[r]->singleStep(), 1);
    }
}

// A spin box validates each keystroke against its range of 0 to 1000. For "1500" the text grows to
// 150, and the last 0 would make 1500, so it is dropped and 150 stays.
void TestWindow::spinBoxesClamp_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("maximum") << "1000" << 1000;
    QTest::newRow("over the maximum") << "1500" << 150; // the fourth digit is refused
    QTest::newRow("negative") << "-5" << 5; // the minus sign is refused
}

void TestWindow::spinBoxesClamp()
{
    QFETCH(QString, typed);
    QFETCH(int, expected);

    MaFenetre window;
    const WindowParts parts = partsOf(window);
    QVERIFY(parts.complete());
    for (QSpinBox *spin : { parts.maxWidthSpin, parts.maxHeightSpin }) {
        // Selecting the text makes the first key replace the default value; otherwise the digits
        // would be added to the 400 or 210 already there.
        spin->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(spin, typed);
        // Enter makes the spin box interpret the typed text before its value is read.
        QTest::keyClick(spin, Qt::Key_Enter);
        QCOMPARE(spin->value(), expected);

        // Unlike typing, which refuses a key, setValue() moves an out-of-range number to the
        // nearest bound: -1 becomes 0 and 1001 becomes 1000.
        spin->setValue(-1);
        QCOMPARE(spin->value(), 0);
        spin->setValue(1001);
        QCOMPARE(spin->value(), 1000);
    }
}

void TestWindow::startsEmpty()
{
    MaFenetre window;
    // Children of an unshown window are never visible, so the window must be up for the progress
    // bar's invisibility to mean anything.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, windowSystemWait));
    const WindowParts parts = partsOf(window);
    QVERIFY(parts.complete());
    for (QLabel *label : { parts.templateLabel, parts.dirWheelsInputLabel,
             parts.dirWheelsOutputLabel, parts.previewLabel })
        QVERIFY(label->text().isEmpty());
    QVERIFY(shownPixmap(parts.previewLabel).isNull());
    QVERIFY(!parts.previewLabel->hasScaledContents());
    // isHidden() is true only for a widget hidden in its own right, not merely because its parent
    // is.
    QVERIFY(parts.progressBar->isHidden());
    QVERIFY(!parts.progressBar->isVisible());
    QVERIFY(window.wheels().isEmpty());
}

void TestWindow::iconFromResource()
{
    // QImage gives a null image when the resource path cannot be read, hence the check before any
    // pixel is sampled.
    const QImage icon(QStringLiteral(":wheel-icon.png"));
    QVERIFY2(!icon.isNull(), "the icon resource is not registered");
    QCOMPARE(icon.size(), QSize(512, 512));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0); // background
    QCOMPARE(qAlpha(icon.pixel(256, 256)), 0); // centre hole
    // This point lies 116 pixels straight above the centre (256, 256); artwork with another hole
    // size or tooth depth may need another sample point.
    const QRgb body = icon.pixel(256, 140); // between hole and teeth
    QCOMPARE(qAlpha(body), 255);
    QVERIFY(qRed(body) == qGreen(body) && qGreen(body) == qBlue(body)); // grey

    MaFenetre window;
    QVERIFY(!window.windowIcon().isNull());
    // Finding the 512 x 512 size shows that the window's icon offers a picture as large as the
    // resource.
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(512, 512)));
}

void TestWindow::metaObjectSlots()
{
    const QMetaObject &meta = MaFenetre::staticMetaObject;
    QCOMPARE(meta.className(), "MaFenetre");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
    // methodCount() includes inherited methods and methodOffset() is where the class's own begin,
    // so the difference counts only what MaFenetre itself declares to moc. A new signal, slot or
    // invokable method there changes this 4; the property and class info counts work alike.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 4);
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 0);
    QCOMPARE(meta.classInfoCount() - meta.classInfoOffset(), 0);
    const char *expected[]
        = { "selectTemplate()", "selectDirWheelsInput()", "selectDirWheelsOutput()", "lancer()" };
    // The meta-object keeps slots in declaration order, so reordering them in the class fails this
    // loop even if nothing else changes.
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
        QCOMPARE(method.returnType(), int(QMetaType::Void));
    }
}

// The button column holds the object names that findChild() looks up. SLOT() yields a character
// string, which Qt Test would store as a QString, so it is wrapped in QByteArray to match the
// column's type.
void TestWindow::buttonsReachSlots_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("slot");

    QTest::newRow("template") << "templateButton" << QByteArray(SLOT(selectTemplate()));
    QTest::newRow("wheels folder")
        << "dirWheelsInputButton" << QByteArray(SLOT(selectDirWheelsInput()));
    QTest::newRow("output folder")
        << "dirWheelsOutputButton" << QByteArray(SLOT(selectDirWheelsOutput()));
    QTest::newRow("run") << "lancerButton" << QByteArray(SLOT(lancer()));
}

// Tests the wiring by taking it apart, without a click, so no slot runs and no file dialog opens.
// The three disconnect() calls depend on their order: the first must find the connection, and the
// other two need it gone.
void TestWindow::buttonsReachSlots()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, slot);

    MaFenetre window;
    auto *pushButton = window.findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    // disconnect() succeeds only for a connection that exists: exactly one.
    QVERIFY(QObject::disconnect(pushButton, SIGNAL(clicked(bool)), &window, slot.constData()));
    QVERIFY(!QObject::disconnect(pushButton, SIGNAL(clicked(bool)), &window, slot.constData()));
    // A null method matches any slot of the receiver, so failure here shows that clicked reaches
    // nothing else in the window.
    QVERIFY(!QObject::disconnect(pushButton, SIGNAL(clicked(bool)), &window, nullptr));
}

// Supplies main() with the application object that widgets need before they can be built.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"

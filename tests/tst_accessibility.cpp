// The window as assistive software reads it through the toolkit's
// accessibility interface (what UI Automation and AT-SPI hand screen
// readers), and as a keyboard alone drives it.

#include "fixtures.h"
#include "mafenetre.h"
#include "runfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The interface belongs to Qt's accessibility cache, so callers must not delete it. It can be
// null, which the tests that look widgets up generically check first.
QAccessibleInterface *accessibleOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// The named control that has the keyboard focus: a spin box's focus sits in
// its line edit, which goes by no name of its own.
QString focusedControl()
{
    // Climbs from the focus widget through its parents, passing unnamed widgets and the qt_ names
    // Qt gives its internal children. Focus on an unnamed child therefore counts as focus on the
    // nearest named control around it.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QString();
}

// The focused control after Tab; an empty string when the focus went nowhere.
QString afterTab()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return QString();
    // Sent to the widget that holds the focus, as a real key press would be, so that the toolkit's
    // own focus handling picks the next stop.
    QTest::keyClick(focused, Qt::Key_Tab);
    return focusedControl();
}

} // namespace

// Lets the role travel through the test table: addColumn and QFETCH need the type known to the
// meta-object system. It has to stand at global scope, before its first use.
Q_DECLARE_METATYPE(QAccessible::Role)

class TestAccessibility : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    // QtTest runs init before each test function and each row of its data, and cleanup after, so
    // no row sees what another one chose.
    void init();
    void cleanup();

    void namesAndRoles_data();
    void namesAndRoles();
    void nothingUnnamed();
    void statesAndValues();
    void tabChain();
    void keyboardOnlyRun();

private:
    // Presses Space on the focused control, which must be `button`, and checks
    // that once its dialogs are answered the window is active again with the
    // focus back on it. An empty string when all went so.
    QString pressAndComeBack(QPushButton *button);
};

void TestAccessibility::init()
{
    // keyboardOnlyRun counts on this size and colour: it finds the wheel as whatever differs from
    // the colour, at a place worked out from 64 x 48.
    setUp(QSize(64, 48), qRgb(40, 80, 120), QStringLiteral("modèle.png"), QStringLiteral("roues"),
        QStringLiteral("sortie"));
    // Without an active window QApplication::focusWidget() is null and no key could be sent, so
    // the tests start only once activation has come through.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window, windowSystemWait));
}

void TestAccessibility::cleanup()
{
    tearDown();
}

void TestAccessibility::namesAndRoles_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name"); // %1, %2, %3: the template, wheels and output paths
    QTest::addColumn<bool>("afterChoosing"); // else as the window starts

    QTest::newRow("button 1") << "templateButton" << QAccessible::Button
                              << "1 - Sélectionner le wheel template" << false;
    QTest::newRow("button 2") << "dirWheelsInputButton" << QAccessible::Button
                              << "2 - Sélectionner le dossier contenant les png à appliquer"
                              << false;
    QTest::newRow("button 3") << "dirWheelsOutputButton" << QAccessible::Button
                              << "3 - Sélectionner le dossier où copier les wheels générés"
                              << false;
    QTest::newRow("button 4") << "lancerButton" << QAccessible::Button << "4- Lancer" << false;
    // A group box that can be checked reports itself as a check box; a plain one would report a
    // grouping.
    QTest::newRow("resize group") << "resizeGroup" << QAccessible::CheckBox
                                  << "Redimensionner le wheel détouré" << false;
    QTest::newRow("width limit") << "maxWidthSpin" << QAccessible::SpinBox
                                 << "Si la largeur dépasse" << false;
    QTest::newRow("height limit") << "maxHeightSpin" << QAccessible::SpinBox
                                  << "Si la hauteur dépasse" << false;
    QTest::newRow("progress bar") << "progressBar" << QAccessible::ProgressBar << "Progression"
                                  << false;
    QTest::newRow("preview") << "previewLabel" << QAccessible::StaticText << "Aperçu" << false;
    QTest::newRow("template label, nothing chosen")
        << "templateLabel" << QAccessible::StaticText << "Wheel template : aucun" << false;
    QTest::newRow("wheels label, nothing chosen")
        << "dirWheelsInputLabel" << QAccessible::StaticText
        << "Dossier contenant les png à appliquer : aucun" << false;
    QTest::newRow("output label, nothing chosen")
        << "dirWheelsOutputLabel" << QAccessible::StaticText
        << "Dossier où copier les wheels générés : aucun" << false;
    QTest::newRow("template label")
        << "templateLabel" << QAccessible::StaticText << "Wheel template : %1" << true;
    QTest::newRow("wheels label") << "dirWheelsInputLabel" << QAccessible::StaticText
                                  << "Dossier contenant les png à appliquer : %2" << true;
    QTest::newRow("output label") << "dirWheelsOutputLabel" << QAccessible::StaticText
                                  << "Dossier où copier les wheels générés : %3" << true;
}

void TestAccessibility::namesAndRoles()
{
    QFETCH(QString, objectName);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, afterChoosing);

    // Comes before the name is read, since the rows with a placeholder expect the chosen path in
    // the label.
    if (afterChoosing)
        QVERIFY(chooseAll());
    auto *widget = window->findChild<QWidget *>(objectName);
    QVERIFY(widget);
    QAccessibleInterface *accessible = accessibleOf(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    // Replaced by exact marker and not with arg(), which fills the lowest-numbered marker left: in
    // the wheels row, holding only %2, a first arg(templatePath) would put the template's path
    // there.
    QCOMPARE(accessible->text(QAccessible::Name),
        QString(name)
            .replace(QLatin1String("%1"), templatePath)
            .replace(QLatin1String("%2"), input)
            .replace(QLatin1String("%3"), output));
}

void TestAccessibility::nothingUnnamed()
{
    QVERIFY(chooseAll());
    QVERIFY(writeImage(discImage(QSize(24, 20), qRgb(230, 120, 10)), input + "/a.png"));
    // chooseAll chose this folder before a.png was in it, so it is chosen again now that the
    // picture is there.
    QVERIFY(choose(parts.dirWheelsInputButton, input));
    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    // Every control a Tab can reach, and every picture, has a name.
    QStringList unnamed;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        auto *label = qobject_cast<QLabel *>(widget);
        // A label counts only while it shows a pixmap. The run above gives the preview one, so it
        // is among the pictures checked here.
        const bool picture = label && !shownPixmap(label).isNull();
        // The policy is tested as a bit, so that StrongFocus and WheelFocus, which include
        // TabFocus, count too. A widget with a focus proxy hands its focus on and is no stop of
        // its own.
        const bool reachable = widget->isVisibleTo(window) && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy();
        if (!picture && !reachable)
            continue;
        QAccessibleInterface *accessible = accessibleOf(widget);
        // A missing interface counts as unnamed, and so does a name of spaces only. The class is
        // listed beside the object name, which may itself be empty.
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(
                widget->objectName(), QString::fromLatin1(widget->metaObject()->className()));
    }
    QCOMPARE(unnamed, QStringList());
    // The preview says what it shows: the last composed wheel, by its name.
    QCOMPARE(accessibleOf(parts.previewLabel)->text(QAccessible::Description),
        QStringLiteral("Le dernier wheel composé : a.png"));
}

void TestAccessibility::statesAndValues()
{
    QAccessibleInterface *group = accessibleOf(parts.resizeGroup);
    QVERIFY(group->state().checkable);
    QVERIFY(group->state().checked);
    // state() is asked anew after the change, as it returns a copy: a state kept from before would
    // still say checked.
    parts.resizeGroup->setChecked(false);
    QVERIFY(!group->state().checked);

    for (QSpinBox *spin : { parts.maxWidthSpin, parts.maxHeightSpin }) {
        QAccessibleInterface *accessible = accessibleOf(spin);
        QAccessibleValueInterface *value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), spin->value());
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 1000);
        // Its unit, in what a screen reader reads after the name.
        QVERIFY(accessible->text(QAccessible::Description).contains(QLatin1String("pixels")));
    }
    // Read at two moments through the same interface: before any choice, then with only the
    // template chosen. nothingUnnamed checks the third text, after a run.
    QAccessibleInterface *preview = accessibleOf(parts.previewLabel);
    QCOMPARE(preview->text(QAccessible::Description), QStringLiteral("Aucune image"));
    QVERIFY(choose(parts.templateButton, templatePath));
    QCOMPARE(preview->text(QAccessible::Description), QStringLiteral("Le wheel template choisi"));
}

void TestAccessibility::tabChain()
{
    // Gives the chain a known start. The group must also be checked, as it is at the start: an
    // unchecked group box disables its contents, and Tab would pass over both spin boxes.
    parts.templateButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(focusedControl(), QStringLiteral("templateButton"));
    // In the workflow's order, with no stop in between, and round again.
    const QStringList expected { "dirWheelsInputButton", "dirWheelsOutputButton", "resizeGroup",
        "maxWidthSpin", "maxHeightSpin", "lancerButton", "templateButton" };
    QStringList seen;
    // Seven presses for seven names: six reach the other controls and the last must land on
    // templateButton again, which shows that the chain closes without an extra stop.
    for (int i = 0; i < expected.size(); ++i)
        seen << afterTab();
    QCOMPARE(seen, expected);
}

// Queue the answers in script before calling, because done() is asked as soon as the key click
// returns. Problems come back as text, so that the caller's QCOMPARE fails on the line of the
// button concerned.
QString TestAccessibility::pressAndComeBack(QPushButton *button)
{
    if (focusedControl() != button->objectName())
        return QStringLiteral("the focus is on %1, not %2")
            .arg(focusedControl(), button->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    if (!script->done())
        return script->report();
    // Activation is the window system's answer: it comes through the event loop.
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, windowSystemWait))
        return QStringLiteral("the window is not active after %1").arg(button->objectName());
    // Asked only after the activation, since no widget has the application's focus while its
    // window is inactive.
    if (focusedControl() != button->objectName())
        return QStringLiteral("after %1 the focus is on %2")
            .arg(button->objectName(), focusedControl());
    return QString();
}

void TestAccessibility::keyboardOnlyRun()
{
    QVERIFY(writeImage(discImage(QSize(24, 20), qRgb(230, 120, 10)), input + "/a.png"));
    parts.templateButton->setFocus(Qt::TabFocusReason);

    script->chooseFile(templatePath);
    QCOMPARE(pressAndComeBack(parts.templateButton), QString());
    QCOMPARE(afterTab(), QStringLiteral("dirWheelsInputButton"));
    script->chooseFile(input);
    QCOMPARE(pressAndComeBack(parts.dirWheelsInputButton), QString());
    QCOMPARE(afterTab(), QStringLiteral("dirWheelsOutputButton"));
    script->chooseFile(output);
    QCOMPARE(pressAndComeBack(parts.dirWheelsOutputButton), QString());

    // The group's box, off with Space, and back on; a width typed in.
    QCOMPARE(afterTab(), QStringLiteral("resizeGroup"));
    // Switched back on afterwards for two reasons: the next Tab must find maxWidthSpin enabled,
    // and the run must apply the width limit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!parts.resizeGroup->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(parts.resizeGroup->isChecked());
    QCOMPARE(afterTab(), QStringLiteral("maxWidthSpin"));
    // Selects the old value so that the typed 12 replaces it instead of being inserted into it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    // One step up from the typed text: 12 becomes 13, so both typing and the arrow key must have
    // worked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(parts.maxWidthSpin->value(), 13);
    QCOMPARE(afterTab(), QStringLiteral("maxHeightSpin"));
    QCOMPARE(afterTab(), QStringLiteral("lancerButton"));

    SeenMessage seen;
    // Filled in while the button press is being handled, so seen is read only after
    // pressAndComeBack returns.
    script->acceptMessage(&seen);
    QCOMPARE(pressAndComeBack(parts.lancerButton), QString());
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    // 24 x 20 within 13 wide: 13 x 11 (10.8 rounded up), centred.
    QCOMPARE(boundsOfOther(QImage(output + "/a.png"), qRgb(40, 80, 120)), QRect(25, 18, 13, 11));
}

// Supplies main with the application object the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

#include "support/test_registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

// A page taller than its window, scrolled by a QScrollArea: a text field, which takes the
// focus when the window opens, then one value control and a long empty space below it.
struct ScrollingPage
{
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    QWidget *control = nullptr;

    explicit ScrollingPage(QWidget *valueControl) : control(valueControl)
    {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->addWidget(new QLineEdit);
        layout->addSpacing(150);
        layout->addWidget(control);
        layout->addSpacing(1500);
        area->setWidget(column);
        area->setWidgetResizable(true);
        area->resize(300, 400);
        area->show();
    }

    int scrolled() const { return area->verticalScrollBar()->value(); }

    // One notch of the wheel turned towards the user (down the page) over the control, as Qt
    // delivers it to the widget under the mouse.
    void wheelDownOverControl() const
    {
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        QWheelEvent notch(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &notch);
    }
};

// The control's value as text, whatever kind it is.
using ValueOf = std::function<QString(QWidget *)>;

} // namespace

Q_DECLARE_METATYPE(ValueOf)

class UnfocusedWheelGuardTest : public QObject
{
    Q_OBJECT

private:
    static QWidget *combo()
    {
        auto *box = new QComboBox;
        box->addItems({QStringLiteral("OPTIONS"), QStringLiteral("CRLF"), QStringLiteral("STUN")});
        return box;
    }
    static QWidget *editableCombo()
    {
        auto *box = static_cast<QComboBox *>(combo());
        box->setEditable(true);
        return box;
    }
    static QWidget *spinBox()
    {
        auto *box = new QSpinBox;
        box->setRange(1, 99);
        box->setValue(15);
        return box;
    }
    static QWidget *slider()
    {
        auto *bar = new QSlider(Qt::Horizontal);
        bar->setRange(0, 100);
        bar->setValue(50);
        return bar;
    }

private Q_SLOTS:
    void aWheelOverAnUnfocusedControlScrollsThePage_data()
    {
        QTest::addColumn<QWidget *>("control");
        QTest::addColumn<ValueOf>("valueOf");
        const ValueOf comboText = [](QWidget *w) {
            return static_cast<QComboBox *>(w)->currentText();
        };
        const ValueOf spinText = [](QWidget *w) { return static_cast<QSpinBox *>(w)->text(); };
        const ValueOf sliderValue = [](QWidget *w) {
            return QString::number(static_cast<QSlider *>(w)->value());
        };
        QTest::newRow("drop-down") << combo() << comboText;
        QTest::newRow("editable drop-down") << editableCombo() << comboText;
        QTest::newRow("spin box") << spinBox() << spinText;
        QTest::newRow("slider") << slider() << sliderValue;
    }

    void aWheelOverAnUnfocusedControlScrollsThePage()
    {
        QFETCH(QWidget *, control);
        QFETCH(ValueOf, valueOf);
        ScrollingPage page(control);
        QVERIFY(QTest::qWaitForWindowExposed(page.area.get()));
        const QString before = valueOf(control);
        // Qt would hand a wheel-focus control the focus before the wheel reaches it.
        QVERIFY(control->focusPolicy() != Qt::WheelFocus);

        page.wheelDownOverControl();
        QCOMPARE(valueOf(control), before);
        QVERIFY2(page.scrolled() > 0, "the page did not scroll");
        QVERIFY(!control->hasFocus());

        // Once the user has given it the focus (a click, the Tab key), the wheel turns it.
        page.area->verticalScrollBar()->setValue(0);
        page.area->activateWindow();
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        page.wheelDownOverControl();
        QVERIFY(valueOf(control) != before);
        QCOMPARE(page.scrolled(), 0);
    }

    void aWheelOverAScrollBarStillScrollsIt()
    {
        ScrollingPage page(combo());
        QVERIFY(QTest::qWaitForWindowExposed(page.area.get()));
        QScrollBar *bar = page.area->verticalScrollBar();
        const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
        QWheelEvent notch(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &notch);
        QVERIFY(page.scrolled() > 0);
    }
};

TAMSEL_TEST(UnfocusedWheelGuardTest)
#include "unfocused_wheel_guard_test.moc"

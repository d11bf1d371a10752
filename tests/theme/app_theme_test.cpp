/*
 * Checks the theme's custom colours: their fixed values, and that lerp mixes each colour channel
 * linearly, with 0 and 1 giving the two ends.
 */
#include "support/test_registry.h"

#include "theme/app_theme.h"
#include "theme/custom_colors.h"

#include <QTest>

class AppThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void customColoursHaveTheirValues()
    {
        const CustomColors colors = appTheme().customColors;
        QCOMPARE(colors.myBubble, QColor(0xDD, 0xE3, 0xF0));
        QCOMPARE(colors.otherBubble, QColor(Qt::white));
        QCOMPARE(colors.accent, QColor(0x21, 0x3A, 0x70));
    }

    void interpolationIsLinearPerColour()
    {
        const CustomColors from{Qt::black, Qt::white, QColor(0, 0, 200)};
        const CustomColors to{Qt::white, Qt::black, QColor(200, 0, 0)};
        const CustomColors half = from.lerp(to, 0.5);
        // Black to white at 0.5 is 127.5 per channel, and the test expects 128, so the half is
        // rounded up.
        QCOMPARE(half.myBubble, QColor(128, 128, 128));
        QCOMPARE(half.otherBubble, QColor(128, 128, 128));
        // Blue 200→0 and red 0→200 each land on 100 at the half.
        QCOMPARE(half.accent, QColor(100, 0, 100));
        QCOMPARE(from.lerp(to, 0.0).accent, from.accent);
        QCOMPARE(from.lerp(to, 1.0).accent, to.accent);
    }
};

TAMSEL_TEST(AppThemeTest)
#include "app_theme_test.moc"

/*
 * Tests how the app flavour and brand are chosen from a setting string, and which display name,
 * icon, guide path and user label each pair gives. cleanup restores the sip flavour and the
 * default brand, because setCurrent changes state that later tests read.
 */
#include "support/test_registry.h"

#include "variant/app_variant.h"
#include "variant/brand.h"
#include "variant/brand_terms.h"

#include <QTest>

class AppVariantTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        AppVariant::setCurrent(AppVariant::sip);
        Brand::setCurrent(Brand::tamsel);
    }

    void settingsNameAMemberOrFallBack_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("flavour");
        QTest::addColumn<int>("brand");
        // The same string goes to both parsers; a string that names a member of one gives the
        // other its fallback, sip or the default brand.
        QTest::newRow("chat") << "chat" << int(AppVariant::chat) << int(Brand::tamsel);
        QTest::newRow("sip") << "sip" << int(AppVariant::sip) << int(Brand::tamsel);
        QTest::newRow("empty") << "" << int(AppVariant::sip) << int(Brand::tamsel);
        // Matching is case-sensitive, so "Chat" falls back to sip.
        QTest::newRow("case matters") << "Chat" << int(AppVariant::sip) << int(Brand::tamsel);
        QTest::newRow("second brand") << "skervane" << int(AppVariant::sip) << int(Brand::skervane);
    }

    void settingsNameAMemberOrFallBack()
    {
        QFETCH(QString, setting);
        QFETCH(int, flavour);
        QFETCH(int, brand);
        QCOMPARE(int(AppVariant::fromSetting(setting)), flavour);
        QCOMPARE(int(Brand::fromSetting(setting)), brand);
    }

    void valuesPerFlavourAndBrand_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<int>("brand");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("guidePath");
        QTest::addColumn<QString>("userLabel");
        QTest::newRow("tamsel sip") << int(AppVariant::sip) << int(Brand::tamsel) << "Tamsel SIP"
                                    << "assets/icon/app_icon_sip.png"
                                    << "/guide/usage"
                                    << "Tamsel ユーザー";
        QTest::newRow("tamsel chat") << int(AppVariant::chat) << int(Brand::tamsel) << "Tamsel Chat"
                                     << "assets/icon/app_icon_chat.png"
                                     << "/guide/chat-usage"
                                     << "Tamsel ユーザー";
        // Under the second brand, the display name and icon are the same for both flavours, while
        // the guide path still follows the flavour.
        QTest::newRow("skervane sip") << int(AppVariant::sip) << int(Brand::skervane) << "Skervane"
                                      << "assets/icon/app_icon_skervane.png"
                                      << "/guide/usage"
                                      << "Skervane ユーザー";
        QTest::newRow("skervane chat")
                << int(AppVariant::chat) << int(Brand::skervane) << "Skervane"
                << "assets/icon/app_icon_skervane.png"
                << "/guide/chat-usage"
                << "Skervane ユーザー";
    }

    void valuesPerFlavourAndBrand()
    {
        QFETCH(int, flavour);
        QFETCH(int, brand);
        QFETCH(QString, displayName);
        QFETCH(QString, icon);
        QFETCH(QString, guidePath);
        QFETCH(QString, userLabel);
        AppVariant::setCurrent(AppVariant::Value(flavour));
        Brand::setCurrent(Brand::Value(brand));
        QCOMPARE(AppVariant::displayName(), displayName);
        QCOMPARE(AppVariant::appIconAsset(), icon);
        // The guide URL is the hub base URL plus the flavour's path, so it also changes with the
        // brand.
        QCOMPARE(AppVariant::usageGuideUrl(), Brand::hubBaseUrl() + guidePath);
        QCOMPARE(BrandTerms::current().userLabel(), userLabel);
        // Both login texts are the user label followed by a fixed suffix, so they change with the
        // brand as well.
        QCOMPARE(BrandTerms::current().loginRequired(), userLabel + "ログインが必要");
        QCOMPARE(BrandTerms::current().loginRequiredSentence(), userLabel + "ログインが必要です。");
    }

    void hubHostFallsBackToTheDefault()
    {
        // An empty or blank-only setting gives the default host; any other value is used as given.
        QCOMPARE(Brand::hubHostFromSetting(""), QString::fromLatin1(Brand::defaultHubHost));
        QCOMPARE(Brand::hubHostFromSetting("  "), QString::fromLatin1(Brand::defaultHubHost));
        QCOMPARE(Brand::hubHostFromSetting("hub.example.test"), QStringLiteral("hub.example.test"));
        // The base URL is https with no trailing slash, so paths that begin with "/" join with a
        // single slash.
        QVERIFY(Brand::hubBaseUrl().startsWith("https://"));
        QVERIFY(!Brand::hubBaseUrl().endsWith('/'));
    }
};

TAMSEL_TEST(AppVariantTest)
#include "app_variant_test.moc"

#pragma once

#include "utils/secure_store_result.h"

#include <QTest>

// How QCOMPARE prints a SecureStoreResult that differs: its outcome, what a read found, why.
inline char *toString(const SecureStoreResult &result)
{
    QString text = result.text();
    if (result.value())
        text += QStringLiteral(" value=\"") + *result.value() + QLatin1Char('"');
    return QTest::toString(text);
}

/*
 * Holds a brand's name and user label as a fixed pair. The login-required texts are built at each
 * call by appending a fixed suffix to the user label.
 */
#pragma once

#include "variant/brand.h"

#include <QString>

// The brand's wording.
class BrandTerms
{
public:
    BrandTerms(QString brandName, QString userLabel)
        : _brandName(std::move(brandName)), _userLabel(std::move(userLabel))
    { }

    static BrandTerms forBrand(Brand::Value brand);
    // Reads Brand::current at each call, so a later setCurrent changes what new objects hold but
    // not ones already made.
    static BrandTerms current() { return forBrand(Brand::current()); }

    const QString &brandName() const { return _brandName; }
    const QString &userLabel() const { return _userLabel; }
    // Titles of the login-required dialogs.
    QString loginRequired() const { return _userLabel + QStringLiteral("ログインが必要"); }
    QString loginRequiredSentence() const
    {
        return _userLabel + QStringLiteral("ログインが必要です。");
    }

private:
    QString _brandName;
    QString _userLabel;
};

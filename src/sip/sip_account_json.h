#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The readers of the stored account form: a missing key and null are alike; a value of the
// wrong kind for a text, bool or integer throws SipAccountFormatError.
namespace SipAccountJson {

std::optional<QString> optionalText(const QJsonObject &json, const QString &key);
QString text(const QJsonObject &json, const QString &key, const QString &fallback = QString());
// false when absent.
bool flag(const QJsonObject &json, const QString &key);
// A JSON number without a fraction that fits an int; `fallback` when absent.
int integer(const QJsonObject &json, const QString &key, int fallback);
// The supported codec ids among the texts of a list, in their order; anything else (no list,
// nothing supported) gives the default codec alone.
QStringList codecList(const QJsonObject &json, const QString &key);

} // namespace SipAccountJson

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

// The order in which a JSON text writes the keys of one of its objects, which QJsonObject does
// not keep (it sorts its keys). For maps whose order means something, such as a list of
// choices keyed by name.
namespace JsonKeyOrder {

// The keys of the object reached from the text's top-level object through `path` (each step
// a key whose value is an object), in the order the text writes them; a repeated key counts
// at its first place. Empty when the text is not JSON, when the path leads nowhere or to
// something other than an object.
QStringList keysAt(const QByteArray &text, const QStringList &path);

// The keys of `object` in the written order `written` (as keysAt() gives it), followed by any
// key that order does not name, in QJsonObject's own order.
QStringList ordered(const QJsonObject &object, const QStringList &written);

} // namespace JsonKeyOrder

#pragma once

#include <QString>

class QLineEdit;

// Puts a stored value (a preference, a record from the hub) into a field whole, even when it
// breaks the field's typing limits: a longer text raises the field's maximum length to its own,
// and a text that the field's validator would not let the user type sets the validator aside,
// so that the user can correct it character by character. Both limits hold again once an edit
// has brought the text within them. Until then the field's check on save is what refuses such
// a value, so it is never cut or dropped unseen.
void setStoredText(QLineEdit *field, const QString &text);

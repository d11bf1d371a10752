/*
 * Puts a stored text into a line edit past its length limit and validator, lifting each only when
 * needed. It then watches the user's edits to put both back.
 */
#include "widgets/stored_text.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <memory>

namespace {

// Checked with the cursor at the end, as if just typed. An Intermediate answer passes; only
// Invalid refuses.
bool passes(const QValidator *validator, const QString &text)
{
    QString probe = text;
    int position = int(probe.size());
    return validator->validate(probe, position) != QValidator::Invalid;
}

} // namespace

void setStoredText(QLineEdit *field, const QString &text)
{
    const int limit = field->maxLength();
    const QPointer<const QValidator> validator = field->validator();
    const bool tooLong = text.size() > limit;
    const bool refused = validator && !passes(validator, text);
    if (tooLong)
        field->setMaxLength(int(text.size()));
    if (refused)
        field->setValidator(nullptr);
    field->setText(text);
    // Nothing was lifted, so there is nothing to restore.
    if (!tooLong && !refused)
        return;
    // Once the user has brought the text within the limits, they hold for the rest of the edit.
    auto restored = std::make_shared<QMetaObject::Connection>();
    *restored =
            QObject::connect(field, &QLineEdit::textEdited, field,
                             [field, limit, validator, restored](const QString &now) {
                                 // For example, with a limit of 10 and a stored text of 14
                                 // characters, maxLength stays at 14 until an edit leaves 10 or
                                 // fewer.
                                 if (now.size() > limit || (validator && !passes(validator, now)))
                                     return;
                                 field->setMaxLength(limit);
                                 if (validator)
                                     field->setValidator(validator);
                                 // The shared connection lets the handler remove itself after the
                                 // edit that restores the limits.
                                 QObject::disconnect(*restored);
                             });
}

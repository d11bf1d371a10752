#pragma once

#include <QList>
#include <QString>

// A Japanese telephone number found in a message text. Offsets count UTF-16 code units, as the
// views that split the text around it do.
class PhoneNumberMatch
{
public:
    PhoneNumberMatch(int start, int end, QString raw, QString normalized)
        : _start(start), _end(end), _raw(std::move(raw)), _normalized(std::move(normalized))
    { }

    // Offset of the number's first character.
    int start() const { return _start; }
    // Offset just past its last character.
    int end() const { return _end; }
    // The number as written, with its blanks and hyphens.
    const QString &raw() const { return _raw; }
    // The digits to dial: the number without white space and hyphens.
    const QString &normalized() const { return _normalized; }

    bool operator==(const PhoneNumberMatch &other) const = default;

private:
    int _start;
    int _end;
    QString _raw;
    QString _normalized;
};

// The telephone numbers in `text`, in text order: a 0 that follows neither a digit nor a hyphen,
// then digits, blanks and hyphens, ending on a digit that no digit or hyphen follows, whose
// digits alone are a 0 and then 9 or 10 more. Only ASCII digits and hyphens count.
QList<PhoneNumberMatch> extractPhoneNumbers(const QString &text);

#pragma once

#include "chat/fax/fax_sender_number.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class FaxSendException;
class IconBusyButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// The page that sends a PDF document as a fax from a room's fax number. It shows the document's
// name and the room's sender number, takes the callee's fax number (typed, or picked from the
// organisation directory) and sends. Pushed on a navigator; it closes itself after a fax went
// out, and shows only a notice when the room cannot send.
class FaxSendScreen : public QWidget
{
    Q_OBJECT

public:
    FaxSendScreen(qint64 roomId, QByteArray pdfBytes, QString documentName,
                  QWidget *parent = nullptr);

    // A callee number as it must be: "0" and then 9 or 10 digits (0-9), blanks around it aside.
    static bool isValidCalleeNumber(const QString &text);

private:
    QCoro::Task<> _loadSenders();
    QCoro::Task<> _send();
    QCoro::Task<> _pickFaxFromDirectory();
    // The hub's own wording when it gave one, else the text for its code.
    static QString _messageFor(const FaxSendException &failure);

    QWidget *_buildForm();
    void _showLoaded(const std::optional<FaxSenderNumber> &sender,
                     const std::optional<QString> &notice);
    void _setSending(bool sending);

    qint64 _roomId;
    QByteArray _pdfBytes;
    QString _documentName;
    std::optional<FaxSenderNumber> _sender;
    bool _loadingSender = true;
    bool _sending = false;
    std::optional<QString> _notice;

    QStackedWidget *_body;
    QLabel *_noticeLabel;
    QWidget *_form;
    QLabel *_senderNumber;
    QToolButton *_directoryButton;
    QLineEdit *_numberField;
    IconBusyButton *_sendButton;
};

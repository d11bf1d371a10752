#pragma once

#include "chat/models/message.h"
#include "chat/widgets/mention_text.h"
#include "utils/shown_text.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <optional>

// Where everything of one message row stands, in the row's own coordinates (0,0 at the row's
// top left): the avatar, the bubble with its name, quote, text, attachments, reaction chips and
// time line, and the reaction button beside it. The row painter draws from it and the clicks are
// matched against it, so that both always agree.
class MessageRowLayout
{
public:
    // What an own message not yet confirmed by the hub shows in place of its time: "送信中"
    // while it is sent, "未確認" when the send ended without an answer, "送信失敗" once the hub
    // was seen to lack it; empty once sent.
    static QString sendStatusLabel(MessageSendStatus status);
    // The two actions under a failed own message.
    static QString resendLabel();
    static QString takeBackLabel();
    // What screen readers (and the tool tip) call the check mark of an own message that the
    // hub confirmed.
    static QString sentMarkName() { return QStringLiteral("送信完了"); }

    // What the layout needs besides the message.
    struct Context
    {
        QFont font;                 // the view's font, sizes set per part
        QStringList memberNames;    // the names a mention may follow "@" with
        bool linkPhones = false;    // numbers in the text can be tapped
        std::optional<qint64> myId; // the signed-in user
    };

    struct Attachment
    {
        int index = 0; // in the message's attachments
        QRectF rect;
        bool image = false;
        bool pdf = false;
        QString name;     // shown for a file
        QString imageUrl; // the hub's image proxy URL of an image
    };

    struct Chip
    {
        int index = 0; // in the message's reactions
        QRectF rect;
        QString label;
    };

    static constexpr int avatarSize = 32;
    static constexpr int reactButtonSize = 26;
    static constexpr int thumbnailHeight = 160;
    // What a row shows of a message at most, whatever arrived (the hub's own messages carry
    // far fewer): the rest is left out and the row's note says so. The text is bounded as
    // ShownText::shownMessage says.
    static constexpr int shownAttachments = 20;
    static constexpr int shownReactions = 50;
    // The one-line texts of a row (the name, the quote, the file names, the reaction chips) are
    // measured again at every paint: together they cost at most this much (ShownText::costOf:
    // fifty one-emoji reactions and a name), each at most ShownText::lineBudget; what is past it
    // shows as an ellipsis.
    static constexpr ShownText::Budget oneLineBudget{52 * ShownText::emojiCost, 3200};

    // The note under a message whose text was cut, for a message that can be copied and for a
    // system pill (which cannot); and under one whose attachments or reactions were left out.
    static QString cutTextNote();
    static QString cutSystemTextNote();
    static QString leftOutAttachmentsNote(qsizetype all);
    static QString leftOutReactionsNote(qsizetype all);

    MessageRowLayout(const Message &message, int width, const Context &context);

    const Message &message() const { return _message; }
    bool isSystem() const { return _message.isSystem(); }
    bool isOwn() const { return _own; }
    int width() const { return _width; }
    int height() const { return _height; }

    QRectF bubble() const { return _bubble; }
    QRectF avatar() const { return _avatar; }
    // Empty for a message without an id.
    QRectF reactButton() const { return _reactButton; }
    QRectF name() const { return _name; }
    QRectF botBadge() const { return _botBadge; }
    QRectF quote() const { return _quote; }
    // The park pickup line of a system pill, or the pickup chip under a bubble's text; empty
    // for a message without a park slot.
    QRectF pickupLine() const { return _pickupLine; }
    QRectF timeLine() const { return _timeLine; }
    // The actions under a failed own message; empty otherwise.
    QRectF resendAction() const { return _resendAction; }
    QRectF takeBackAction() const { return _takeBackAction; }
    const QList<Attachment> &attachments() const { return _attachments; }
    const QList<Chip> &chips() const { return _chips; }

    // The text drawn at textOrigin(); none for a message without text. A text over
    // ShownText's message limits is drawn as its head and an ellipsis.
    const QTextLayout *text() const { return _text.get(); }
    QPointF textOrigin() const { return _textOrigin; }
    bool isTextCut() const { return _textCut; }
    // What the row left out of the message, drawn small and grey at noteOrigin(); none when it
    // shows everything.
    const QTextLayout *note() const { return _note.get(); }
    QPointF noteOrigin() const { return _noteOrigin; }
    // The one-line texts as drawn, within oneLineBudget: the sender's name, the quoted sender
    // and preview (empty when the message quotes none).
    const QString &sender() const { return _sender; }
    const QString &quoteSender() const { return _quoteSender; }
    const QString &quotePreview() const { return _quotePreview; }
    bool isSticker() const { return _sticker; }
    const QList<MentionText::Span> &spans() const { return _spans; }
    // The tappable span (number or link) at `point`, if any.
    const MentionText::Span *spanAt(const QPointF &point) const;

    // The fonts of the parts.
    QFont nameFont() const;
    QFont smallFont() const;
    QFont quoteSenderFont() const;
    QFont systemFont() const;
    QFont chipFont() const;

    // The time text (none while sending or for an unreadable stamp), and for own messages the
    // send status after it.
    const std::optional<QString> &timeText() const { return _timeText; }

private:
    void _layOutSystem();
    void _layOutBubble();
    qreal _layOutText(qreal left, qreal top, qreal width);
    // What was left out, under the reactions; answers its height (0 for nothing).
    qreal _layOutNote(qreal left, qreal top, qreal width);
    qreal _layOutAttachments(qreal left, qreal top, qreal width);
    qreal _layOutChips(qreal left, qreal top, qreal width);
    // `text` as a one-line text of this row draws it, taken from what is left of oneLineBudget.
    QString _oneLine(const QString &text);

    Message _message;
    Context _context;
    int _width;
    int _height = 0;
    bool _own = false;
    bool _sticker = false;
    std::optional<QString> _timeText;

    QRectF _bubble;
    QRectF _avatar;
    QRectF _reactButton;
    QRectF _name;
    QRectF _botBadge;
    QRectF _quote;
    QRectF _pickupLine;
    QRectF _timeLine;
    QRectF _resendAction;
    QRectF _takeBackAction;
    QList<Attachment> _attachments;
    QList<Chip> _chips;
    std::shared_ptr<QTextLayout> _text;
    QPointF _textOrigin;
    bool _textCut = false;
    std::shared_ptr<QTextLayout> _note;
    QPointF _noteOrigin;
    ShownText::Budget _oneLineLeft = oneLineBudget;
    QString _sender;
    QString _quoteSender;
    QString _quotePreview;
    QList<MentionText::Span> _spans;
    qreal _contentWidth = 0;
};

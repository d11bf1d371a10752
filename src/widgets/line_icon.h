#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QToolButton;
class QWidget;

// Small outline icons drawn with the painter, so that they look the same on every desktop
// whatever icon theme it has (or none).
enum class LineIcon {
    helpOutline,
    close,
    check,
    checkCircle,
    cancelCircle,
    clock,
    personCircleOutline,
    personCircle,
    camera,
    pencil,
    mail,
    dialpad,
    building,
    group,
    book,
    feedback,
    conversation,
    chevronRight,
    bringToFront,
    sidePanel,
    update,
    bin,
    undo,
    arrowBack,
    errorCircle,
    sparkle,
    person,
    television,
    mailRead,
    systemUpdate,
    openInNew,
    contacts,
    chatBubble,
    bell,
    image,
    phone,
    hourglass,
    addCall,
    info,
    fax,
    plus,
    copy,
    refresh,
    linkOff,
    webhook,
    phoneFilled,
    sort,
    lock,
    phoneHangUp,
    callReceived,
    callMade,
    history,
    addPhoto,
    send,
    search,
    folder,
    settings,
    personAdd,
    arrowDown,
    callSplit,
    phoneForwarded,
    voicemail,
    robot,
    tune,
    recordVoice,
    label,
    article,
    callEnd,
    volumeUp,
    globe,
    checklist,
    table,
    play,
};

QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size);
QIcon lineIcon(LineIcon icon, const QColor &color, int size);
// A flat tool button named `name` that shows the icon at `size` points, with the pointing hand.
QToolButton *lineIconButton(const QString &name, LineIcon icon, const QColor &color, int size,
                            QWidget *parent);

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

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
    phone,
    sort,
    lock,
    add,
    refresh,
};

QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size);
QIcon lineIcon(LineIcon icon, const QColor &color, int size);

// The chips, the list and its rows of the room files page.

#include "chat/screens/room_files_screen.h"

#include "chat/services/chat_api_service.h"
#include "chat/widgets/room_admin_icon.h"
#include "theme/app_theme.h"
#include "utils/avatar_image.h"
#include "utils/unawaited.h"
#include "utils/utf8_text.h"
#include "widgets/elided_label.h"
#include "widgets/progress_ring.h"
#include "widgets/wrapped_label.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Side in pixels of the leading square; thumbnails are cropped to exactly this size.
constexpr int thumbnailSize = 44;
// Space above the failure and empty messages, which pushes them down from the chips.
constexpr int emptySpace = 120;

// A value of none means no filter. Otherwise the value is the category text passed to
// fetchRoomFiles.
struct Category
{
    std::optional<QString> value;
    QString label;
};

// The first entry is the one checked at start, which matches _category starting as none.
QList<Category> categories()
{
    return {{std::nullopt, utf8Text("すべて")},
            {utf8Text("写真"), utf8Text("写真")},
            {utf8Text("書類"), utf8Text("書類")},
            {utf8Text("ファイル"), utf8Text("ファイル")}};
}

// A category of none, or any text other than the two listed, gets the generic file icon.
RoomAdminIcon iconFor(const std::optional<QString> &category)
{
    if (category == utf8Text("写真"))
        return RoomAdminIcon::image;
    if (category == utf8Text("書類"))
        return RoomAdminIcon::document;
    return RoomAdminIcon::file;
}

// A list row that opens its file on a click anywhere but its menu button.
class FileRow : public QWidget
{
public:
    FileRow(std::function<void()> onClick) : _onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("RoomFileRow"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A click counts only when the release lands inside the row, so pressing and dragging off
        // cancels it. The menu button handles its own mouse events, so its clicks do not reach
        // this handler.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onClick();
        QWidget::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        // Paints only the hover tint. WA_Hover, set in the constructor, makes the row repaint when
        // the pointer enters or leaves.
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 12));
    }

private:
    std::function<void()> _onClick;
};

// Plain text, so server error text added to the message is never read as markup.
QLabel *centredText(const QString &content, const QString &name)
{
    auto *label = new WrappedLabel(content);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(appTheme().body.name()));
    return label;
}

// Scales to cover the square, then crops the centre. For example, a 200×100 image at size 44
// scales to 88×44 and is copied from x 22, y 0.
QPixmap filled(const QPixmap &source, int size)
{
    const QPixmap scaled =
            source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size) / 2, (scaled.height() - size) / 2, size, size);
}

} // namespace

// Each button's id in the group is its index in categories().
QWidget *RoomFilesScreen::_buildChips()
{
    const AppTheme &theme = appTheme();
    auto *strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("RoomFilesChipStrip"));
    strip->setFixedHeight(48);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    // The exclusive group keeps exactly one chip checked as the user switches between them.
    _chips = new QButtonGroup(this);
    _chips->setExclusive(true);
    const QList<Category> all = categories();
    for (int i = 0; i < all.size(); ++i) {
        auto *chip = new QToolButton;
        chip->setObjectName(QStringLiteral("RoomFilesChip"));
        chip->setText(all.at(i).label);
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
                QStringLiteral(
                        "QToolButton { color: %1; background: white; border: 1px solid #CFCFCF;"
                        " border-radius: 16px; padding: 5px 14px; font-size: 13px; }"
                        "QToolButton:checked { background: #DDE3F0; border-color: %1;"
                        " font-weight: bold; }")
                        .arg(theme.navy.name()));
        _chips->addButton(chip, i);
        layout->addWidget(chip);
        // Each chip's lambda holds its own copy of its category value.
        const std::optional<QString> value = all.at(i).value;
        // A click on the chip already chosen reloads as well.
        connect(chip, &QToolButton::clicked, this, [this, value] { _selectCategory(value); });
    }
    layout->addStretch(1);
    strip->setWidget(row);
    return strip;
}

// Rebuilds the whole scroll content from _state on every call, rather than updating rows in place.
void RoomFilesScreen::_showList()
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("RoomFilesList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    switch (_state) {
    // The two stretches centre the spinner vertically.
    case ListState::loading: {
        auto *ring = new ProgressRing(appTheme().navy, 32);
        ring->setObjectName(QStringLiteral("RoomFilesLoading"));
        layout->addStretch(1);
        layout->addWidget(ring, 0, Qt::AlignCenter);
        layout->addStretch(1);
        break;
    }
    case ListState::failed:
        layout->addSpacing(emptySpace);
        layout->addWidget(centredText(utf8Text("ファイルを取得できませんでした\n") + _failureText,
                                      QStringLiteral("RoomFilesFailure")));
        layout->addStretch(1);
        break;
    case ListState::loaded:
        if (_files.isEmpty()) {
            layout->addSpacing(emptySpace);
            auto *folder = new QLabel;
            folder->setPixmap(
                    roomAdminIconPixmap(RoomAdminIcon::folderOpen, QColor(0xB0, 0xB0, 0xB0), 64));
            layout->addWidget(folder, 0, Qt::AlignHCenter);
            layout->addSpacing(12);
            layout->addWidget(centredText(utf8Text("ファイルはありません"),
                                          QStringLiteral("RoomFilesEmpty")));
            layout->addStretch(1);
            break;
        }
        for (int i = 0; i < _files.size(); ++i) {
            // A separator goes only between rows. Its 72-pixel indent equals the row's left margin
            // 16 plus the 44-pixel leading square plus spacing 12, so lines start under the text.
            if (i > 0) {
                auto *line = new QFrame;
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background: #E3E3E3;"));
                auto *indented = new QHBoxLayout;
                indented->setContentsMargins(72, 0, 0, 0);
                indented->addWidget(line);
                layout->addLayout(indented);
            }
            layout->addWidget(_tile(_files.at(i)));
        }
        layout->addStretch(1);
        break;
    }
    // The old content is deleted later rather than at once, so a handler still running inside it
    // is not freed underneath it.
    QWidget *old = _scroll->takeWidget();
    _scroll->setWidget(list);
    if (old)
        old->deleteLater();
}

QWidget *RoomFilesScreen::_tile(const RoomFile &file)
{
    const AppTheme &theme = appTheme();
    // The row holds its own copy of the file, so a click still opens the right file whatever
    // happens to _files.
    auto *row = new FileRow([this, file] { runUnawaited(_open(file)); });
    row->setProperty("path", file.path());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(_leading(file));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(file.name(), row);
    title->setObjectName(QStringLiteral("RoomFileName"));
    title->setMinimumWidth(40);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(theme.bodyLarge.name()));
    texts->addWidget(title);
    QStringList details;
    // A size of 0 or less and an empty or missing uploader are both left out, for example "1.5KB ・
    // uploader". With neither, there is no subtitle line.
    if (file.size() > 0)
        details.append(humanSize(file.size()));
    if (file.uploaderName() && !file.uploaderName()->isEmpty())
        details.append(*file.uploaderName());
    if (!details.isEmpty()) {
        auto *subtitle = new ElidedLabel(details.join(utf8Text(" ・ ")));
        subtitle->setObjectName(QStringLiteral("RoomFileDetails"));
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setStyleSheet(
                QStringLiteral("color: %1; font-size: 12px;").arg(theme.body.name()));
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);

    auto *menu = new QToolButton;
    menu->setObjectName(QStringLiteral("RoomFileMenuButton"));
    menu->setAccessibleName(utf8Text("メニュー"));
    menu->setIcon(roomAdminIcon(RoomAdminIcon::moreVertical, theme.body, 22));
    menu->setIconSize(QSize(22, 22));
    menu->setFixedSize(40, 40);
    menu->setAutoRaise(true);
    menu->setCursor(Qt::PointingHandCursor);
    menu->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    // The menu button is passed along as the anchor, so the menu opens under it.
    connect(menu, &QToolButton::clicked, this, [this, menu, file] { _menu(menu, file); });
    layout->addWidget(menu);
    return row;
}

QWidget *RoomFilesScreen::_leading(const RoomFile &file)
{
    // Starts with the category icon and "thumbnail" set to false. A loaded picture replaces the
    // icon and sets the property to true.
    auto *leading = new QLabel;
    leading->setObjectName(QStringLiteral("RoomFileLeading"));
    leading->setFixedSize(thumbnailSize, thumbnailSize);
    leading->setAlignment(Qt::AlignCenter);
    leading->setPixmap(roomAdminIconPixmap(iconFor(file.category()), appTheme().navy, 28));
    leading->setProperty("thumbnail", false);
    // The label goes in as a QPointer, so the load can tell if a later _showList has deleted it.
    if (file.isImage())
        runUnawaited(_loadThumbnail(leading, file.path()));
    return leading;
}

QCoro::Task<> RoomFilesScreen::_loadThumbnail(QPointer<QLabel> label, QString path)
{
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const AvatarImage::Picture picture = co_await AvatarImage::load(
            ChatApiService::imageProxyUrl(path), OutsidePicture::Kind::picture, kept);
    // The label is gone if the list was rebuilt while the picture loaded; in that case nothing is
    // done.
    if (!label)
        co_return;
    // Without a picture the category icon stays; one refused for what it holds says why.
    if (picture.image.isNull()) {
        label->setToolTip(OutsidePicture::shownReason(picture.why));
        co_return;
    }
    label->setPixmap(filled(picture.image, thumbnailSize));
    label->setProperty("thumbnail", true);
}

void RoomFilesScreen::_menu(QWidget *anchor, const RoomFile &file)
{
    // The menu deletes itself when closed, and each action holds its own copy of the file.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RoomFileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *download = menu->addAction(utf8Text("ダウンロード"));
    download->setData(QStringLiteral("download"));
    connect(download, &QAction::triggered, this, [this, file] { runUnawaited(_download(file)); });
    QAction *resend = menu->addAction(utf8Text("ルームに送信（再送）"));
    resend->setData(QStringLiteral("resend"));
    connect(resend, &QAction::triggered, this, [this, file] { runUnawaited(_resend(file)); });
    // The fax entry is offered only for files canFax accepts; _sendFax still checks again itself.
    if (canFax(file)) {
        QAction *fax = menu->addAction(utf8Text("FAX で送信"));
        fax->setData(QStringLiteral("fax"));
        connect(fax, &QAction::triggered, this, [this, file] { runUnawaited(_sendFax(file)); });
    }
    QAction *remove = menu->addAction(utf8Text("削除"));
    remove->setData(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, [this, file] { runUnawaited(_delete(file)); });
    // Opens at the anchor's bottom-left corner without blocking, so this method returns at once.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

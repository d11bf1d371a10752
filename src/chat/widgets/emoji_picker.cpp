/*
 * Builds the emoji picker on top of the built-in catalog: a row of category buttons, a stack
 * showing either the emoji grid or a placeholder text, and a search row with a skin-tone menu.
 * Category id 0 shows the recent list and id i+1 shows catalog group i. Typing in the search field
 * replaces the category with search results, and clearing it returns to the category last shown.
 * Every list is drawn through _showEntries, which applies the current skin tone. Clicking a cell
 * moves its text to the front of one static recent list that all pickers share, then emits
 * emojiPicked.
 */
#include "chat/widgets/emoji_picker.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The grid aims at this many cells per row; _layoutGrid divides the viewport width by it.
constexpr int columns = 10;
constexpr int emojiSize = 28;
// Cap on the shared recent list; _pick drops the oldest entries beyond it.
constexpr int maxRecent = 30;
// Category 0 is the recently used emoji; the catalog's groups follow.
constexpr int recentCategory = 0;

QStringList &recentList()
{
    // One list per process, kept in memory, so every picker sees what any other one picked.
    static QStringList recent;
    return recent;
}

QFont emojiFont(int pixelSize)
{
    QFont font;
    // Glyphs are looked up in the first family, with the second as a fallback.
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    return font;
}

// The Japanese names of the Unicode data's groups, for the category bar's tool tips.
QString groupTitle(const QString &group)
{
    static const QHash<QString, QString> titles = {
            {QStringLiteral("Smileys & Emotion"), QStringLiteral("顔と感情")},
            {QStringLiteral("People & Body"), QStringLiteral("人と体")},
            {QStringLiteral("Animals & Nature"), QStringLiteral("動物と自然")},
            {QStringLiteral("Food & Drink"), QStringLiteral("食べ物と飲み物")},
            {QStringLiteral("Travel & Places"), QStringLiteral("旅行と場所")},
            {QStringLiteral("Activities"), QStringLiteral("活動")},
            {QStringLiteral("Objects"), QStringLiteral("物")},
            {QStringLiteral("Symbols"), QStringLiteral("記号")},
            {QStringLiteral("Flags"), QStringLiteral("旗")},
    };
    // Groups without a translation keep their English name as the tool tip.
    return titles.value(group, group);
}

// The index equals the tone number: 0 is the untoned hand and 1..5 are the toned ones. setSkinTone
// bounds tones by this list's size, and the menu makes one action per entry.
const QStringList toneSamples = {QStringLiteral("✋"),       QStringLiteral("✋🏻"),
                                 QStringLiteral("✋🏼"), QStringLiteral("✋🏽"),
                                 QStringLiteral("✋🏾"), QStringLiteral("✋🏿")};

} // namespace

EmojiPicker::EmojiPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EmojiPicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _categoryBar = new QWidget(this);
    _buildCategoryBar();
    layout->addWidget(_categoryBar);

    _stack = new QStackedWidget(this);
    _grid = new QListWidget(_stack);
    _grid->setObjectName(QStringLiteral("EmojiGrid"));
    _grid->setViewMode(QListView::IconMode);
    _grid->setMovement(QListView::Static);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setUniformItemSizes(true);
    _grid->setWrapping(true);
    _grid->setFont(emojiFont(emojiSize));
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    _grid->setMouseTracking(true);
    _grid->setCursor(Qt::PointingHandCursor);
    // The filter receives the viewport's resize events, so the cell width follows the visible
    // width.
    _grid->viewport()->installEventFilter(this);
    connect(_grid, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { _pick(item->text()); });
    _placeholder = new QLabel(_stack);
    _placeholder->setObjectName(QStringLiteral("EmojiPlaceholder"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setStyleSheet(QStringLiteral("color: #888888;"));
    _stack->addWidget(_grid);
    _stack->addWidget(_placeholder);
    layout->addWidget(_stack, 1);

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    _search = new QLineEdit(searchRow);
    _search->setObjectName(QStringLiteral("EmojiSearch"));
    _search->setPlaceholderText(QStringLiteral("検索"));
    _search->setClearButtonEnabled(true);
    // Every change to the text, whether typed or cleared, rebuilds the grid through _refresh.
    connect(_search, &QLineEdit::textChanged, this, &EmojiPicker::_refresh);
    _toneButton = new QToolButton(searchRow);
    _toneButton->setObjectName(QStringLiteral("EmojiSkinTone"));
    _toneButton->setToolTip(QStringLiteral("肌の色"));
    _toneButton->setFont(emojiFont(20));
    _toneButton->setAutoRaise(true);
    _toneButton->setPopupMode(QToolButton::InstantPopup);
    auto *toneMenu = new QMenu(_toneButton);
    for (int tone = 0; tone < toneSamples.size(); ++tone) {
        QAction *action = toneMenu->addAction(toneSamples.at(tone));
        action->setFont(emojiFont(20));
        // Each action captures its own index, which setSkinTone applies and shows on the button.
        connect(action, &QAction::triggered, this, [this, tone] { setSkinTone(tone); });
    }
    _toneButton->setMenu(toneMenu);
    _toneButton->setText(toneSamples.first());
    searchLayout->addWidget(_search, 1);
    searchLayout->addWidget(_toneButton);
    layout->addWidget(searchRow);

    // With no recent emoji the first real category is the more useful start.
    const int start = recentList().isEmpty() && !EmojiCatalog::builtIn().groups().isEmpty()
            ? 1
            : recentCategory;
    // Id 1 is chosen only when a group exists, so button(start) is never null here.
    _categories->button(start)->setChecked(true);
    _showCategory(start);
}

void EmojiPicker::_buildCategoryBar()
{
    _categoryBar->setObjectName(QStringLiteral("EmojiCategoryBar"));
    auto *bar = new QHBoxLayout(_categoryBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(0);
    _categories = new QButtonGroup(this);
    _categories->setExclusive(true);
    // The ids given here are the category numbers that idClicked later passes to _showCategory.
    auto addCategory = [this, bar](int id, const QString &face, const QString &title) {
        auto *button = new QToolButton(_categoryBar);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setText(face);
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setFont(emojiFont(18));
        button->setCursor(Qt::PointingHandCursor);
        // The bar shares out the picker's width instead of widening it.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        button->setMinimumWidth(24);
        _categories->addButton(button, id);
        bar->addWidget(button, 1);
    };
    addCategory(recentCategory, QStringLiteral("🕘"), QStringLiteral("最近使った絵文字"));
    const QList<EmojiGroup> &groups = EmojiCatalog::builtIn().groups();
    for (qsizetype i = 0; i < groups.size(); ++i)
        addCategory(int(i) + 1, groups.at(i).entries.first().emoji, groupTitle(groups.at(i).name));
    connect(_categories, &QButtonGroup::idClicked, this, [this](int id) {
        // Clearing the field first makes _refresh redraw the previous category; _showCategory then
        // replaces it with the chosen one.
        _search->clear();
        _showCategory(id);
    });
}

void EmojiPicker::setSkinTone(int tone)
{
    // Out-of-range tones are clamped, so 9 becomes 5 and -1 becomes 0; setting the current tone
    // again redraws nothing.
    const int bounded = std::clamp(tone, 0, int(toneSamples.size()) - 1);
    if (bounded == _skinTone)
        return;
    _skinTone = bounded;
    _toneButton->setText(toneSamples.at(bounded));
    // Redraws whatever is shown, category or search results, with the new tone.
    _refresh();
}

QStringList EmojiPicker::recentEmoji()
{
    return recentList();
}

void EmojiPicker::clearRecentEmoji()
{
    recentList().clear();
}

void EmojiPicker::_refresh()
{
    const QString query = _search->text().trimmed();
    if (query.isEmpty())
        _showCategory(_category);
    else
        _showSearch(query);
}

void EmojiPicker::_showCategory(int category)
{
    _category = category;
    if (category == recentCategory) {
        QList<EmojiEntry> recent;
        // Recent entries have no name and no toned forms, so they show without a tool tip and keep
        // the tone they were picked with.
        for (const QString &emoji : recentList())
            recent.append(EmojiEntry{emoji, QString(), {}});
        _showEntries(recent, QStringLiteral("No Recents"));
        return;
    }
    const QList<EmojiGroup> &groups = EmojiCatalog::builtIn().groups();
    // Ids past the last group leave the grid as it was, though _category is still updated.
    if (category - 1 < groups.size())
        _showEntries(groups.at(category - 1).entries, QString());
}

void EmojiPicker::_showSearch(const QString &query)
{
    _showEntries(EmojiCatalog::builtIn().search(query), QStringLiteral("見つかりません"));
}

void EmojiPicker::_showEntries(const QList<EmojiEntry> &entries, const QString &emptyText)
{
    _grid->clear();
    for (const EmojiEntry &entry : entries) {
        // withTone gives the plain form for entries without a full tone set.
        auto *item = new QListWidgetItem(entry.withTone(_skinTone), _grid);
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(entry.name);
    }
    _placeholder->setText(emptyText);
    // An empty list shows the placeholder with emptyText instead of an empty grid.
    _stack->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget *>(_placeholder) : _grid);
    _grid->scrollToTop();
    // The cell size is recomputed for each new list as well as on viewport resizes.
    _layoutGrid();
}

void EmojiPicker::_pick(const QString &emoji)
{
    QStringList &recent = recentList();
    // Removing first moves a repeated emoji to the front instead of listing it twice: with [A, B,
    // C], picking B gives [B, A, C].
    recent.removeAll(emoji);
    recent.prepend(emoji);
    while (recent.size() > maxRecent)
        recent.removeLast();
    // The list is updated before the signal, so a receiver reading recentEmoji already sees the
    // new emoji first.
    emit emojiPicked(emoji);
}

bool EmojiPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The grid's cells follow its visible width, which the scroll bar also changes.
    if (watched == _grid->viewport() && event->type() == QEvent::Resize)
        _layoutGrid();
    return QWidget::eventFilter(watched, event);
}

void EmojiPicker::_layoutGrid()
{
    // Cells share the viewport width minus 8 among ten columns, but never shrink below the emoji
    // size plus 4: a 408-pixel viewport gives 40-pixel cells and a 200-pixel one gives 32.
    const int cell = std::max(emojiSize + 4, (_grid->viewport()->width() - 8) / columns);
    _grid->setGridSize(QSize(cell, emojiSize + 14));
}

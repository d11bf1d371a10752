#pragma once

#include "chat/widgets/emoji_catalog.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

// A panel for choosing one emoji: the category bar on top (the recently used emoji first), the
// grid of the chosen category (10 columns), and a search field with the skin-tone choice below.
// Choosing an emoji emits `emojiPicked` with its text and puts it first among the recent ones,
// which every picker of the application shares.
class EmojiPicker : public QWidget
{
    Q_OBJECT

public:
    explicit EmojiPicker(QWidget *parent = nullptr);

    // The skin tone given to emoji that take one: 0 none, 1..5 light to dark.
    int skinTone() const { return _skinTone; }
    void setSkinTone(int tone);

    // The recently used emoji of this run, most recent first.
    static QStringList recentEmoji();
    static void clearRecentEmoji();

signals:
    void emojiPicked(const QString &emoji);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildCategoryBar();
    void _showCategory(int category);
    void _showEntries(const QList<EmojiEntry> &entries, const QString &emptyText);
    void _showSearch(const QString &query);
    void _refresh();
    void _pick(const QString &emoji);
    void _layoutGrid();

    QButtonGroup *_categories = nullptr;
    QWidget *_categoryBar = nullptr;
    QStackedWidget *_stack = nullptr;
    QListWidget *_grid = nullptr;
    QLabel *_placeholder = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_toneButton = nullptr;
    int _category = 0;
    int _skinTone = 0;
};

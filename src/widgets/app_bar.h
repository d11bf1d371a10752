#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QHBoxLayout;
class QToolButton;

// Whether the page holding `context` lies above the first page of its navigator, so that it
// can close itself.
bool canPopPage(QWidget *context);

// The bar across the top of a page: a back button, shown while the page can go back, and the
// title, then any actions at its end. The back button pops the page without a result, unless
// the page takes the back step itself.
class AppBar : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        QColor background;
        QColor titleColor;
        bool shadow = true;
    };

    // The default look: the theme's background and a navy title.
    AppBar(const QString &title, QWidget *page, QWidget *parent = nullptr);
    AppBar(const QString &title, QWidget *page, const Look &look, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // Adds a widget (an icon button, say) at the end of the bar.
    void addAction(QWidget *action);
    // The back button runs `action` instead of popping the page: a page that closes itself
    // with a result of its own.
    void setBackAction(std::function<void()> action);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _balanceEnds();

    QWidget *_page;
    Look _look;
    QHBoxLayout *_layout;
    QWidget *_leading;
    ElidedLabel *_title;
    QToolButton *_back;
    QHBoxLayout *_actions = nullptr;
    std::function<void()> _backAction;
};

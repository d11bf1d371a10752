#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// Whether the page holding `context` lies above the first page of its navigator, so that it
// can close itself.
bool canPopPage(QWidget *context);

// The bar across the top of a page: a back button, shown while the page can go back, and the
// title. The back button pops the page without a result.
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

    // A widget (an action button) at the right end of the bar, after those added before.
    void addTrailing(QWidget *widget);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_page;
    Look _look;
    QLabel *_title;
    QToolButton *_back;
    QHBoxLayout *_row;
};

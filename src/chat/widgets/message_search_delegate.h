#pragma once

#include "chat/models/message.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The full-screen search over the messages of one room. Every change of the query while typing,
// and every Enter, asks the hub afresh; only the answer to the newest question is listed, so an
// older answer that arrives late never replaces it. A tapped hit closes the page with that
// message (a std::optional<Message>) as its result; the back arrow closes it without one.
class MessageSearchDelegate : public QWidget
{
    Q_OBJECT

public:
    explicit MessageSearchDelegate(qint64 roomId, QWidget *parent = nullptr);

    // "MM/dd HH:mm" in local time of an ISO-8601 stamp; empty for none or one that does not parse.
    static QString shortTime(const std::optional<QString> &createdAt);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class View { nothing, hint, waiting, failed, empty, hits };

    QWidget *_buildLeading();
    QWidget *_buildActions();
    QWidget *_buildBody();
    QWidget *_buildHitRow(const Message &hit);

    void _onQueryEdited();
    void _onSubmitted();
    // What typing shows: the hint for an empty query, else the results.
    void _buildSuggestions();
    void _buildResults();
    QCoro::Task<> _search(int generation, qint64 roomId, QString query);
    void _showHits(const QList<Message> &hits);
    void _showFailure(const std::exception_ptr &failure);
    void _show(View view);

    const qint64 _roomId;
    // Counts the searches started; an answer is shown only while its own is the newest.
    int _generation = 0;
    // The query of the newest search, while its answer is on its way or shown; none once the
    // query went blank.
    std::optional<QString> _searched;

    QLineEdit *_field = nullptr;
    QToolButton *_clear = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_nothingView = nullptr;
    QWidget *_hintView = nullptr;
    QWidget *_waitingView = nullptr;
    QLabel *_failedView = nullptr;
    QWidget *_emptyView = nullptr;
    QWidget *_hitsView = nullptr;
    QVBoxLayout *_hitRows = nullptr;
};

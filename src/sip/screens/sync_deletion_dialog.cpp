/*
 * Builds the body of a dialog that asks, per account, whether to keep it locally or delete it, and
 * then shows that body inside an AppDialog. The constructor lists each distinct sync id once,
 * defaulting its choice to keep. Each row's segmented buttons feed _choose, which stores the
 * choice and mirrors it on the buttons. The "決定" button reads decisions() from the body at the
 * moment it is pressed. show() turns any answer that is not a SyncDeletionDecisions into no
 * answer.
 */
#include "sip/screens/sync_deletion_dialog.h"

#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_host.h"
#include "widgets/segmented_buttons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString keepValue = QStringLiteral("keepLocally");
const QString deleteValue = QStringLiteral("delete");

// Any choice other than delete_ maps to the keep value.
QString choiceValue(SyncDeletionChoice choice)
{
    return choice == SyncDeletionChoice::delete_ ? deleteValue : keepValue;
}

QWidget *rowDivider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
    return line;
}

// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *decisionDialog(SyncDeletionDialog *body)
{
    QList<AppDialogButton> buttons;
    // An empty QVariant is not a SyncDeletionDecisions, so show() answers nullopt for this button.
    buttons.append(AppDialogButton(QStringLiteral("あとで"), QVariant()));
    AppDialogButton decide(QStringLiteral("決定"), QVariant());
    // The lambda captures the body pointer and is evaluated only when the button is pressed, so it
    // picks up every choice made up to that point.
    decide.resultOf = [body] { return QVariant::fromValue(body->decisions()); };
    buttons.append(decide);
    return new AppDialog(QStringLiteral("hub から削除されたアカウント"), body, buttons);
}

} // namespace

SyncDeletionDialog::SyncDeletionDialog(QList<SipAccount> candidates, QWidget *parent)
    : QWidget(parent), _candidates(std::move(candidates))
{
    setObjectName(QStringLiteral("SyncDeletionDialog"));
    setMaximumWidth(480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *explanation = new QLabel(
            QStringLiteral("以下のアカウントが hub から削除されています。端末からも削除するか、"
                           "ローカルに残して同期対象外にするかを選んでください。"));
    explanation->setObjectName(QStringLiteral("syncDeletionExplanation"));
    explanation->setWordWrap(true);
    explanation->setProperty("role", QStringLiteral("dialogContent"));
    layout->addWidget(explanation);
    // Accounts without a sync id are skipped. A repeated sync id keeps only its first account.
    // Each listed id starts as keepLocally, so decisions() has a value even for rows that were
    // never touched.
    for (const SipAccount &account : std::as_const(_candidates)) {
        if (!account.syncId())
            continue;
        const QString syncId = *account.syncId();
        if (_choices.contains(syncId))
            continue;
        _choices.insert(syncId, SyncDeletionChoice::keepLocally);
        // A divider goes only between rows: with three listed ids, the first gets none and the
        // next two each get one above them.
        if (!_listedSyncIds.isEmpty())
            layout->addWidget(rowDivider());
        _listedSyncIds.append(syncId);
        layout->addWidget(_candidateRow(account));
    }
}

QWidget *SyncDeletionDialog::_candidateRow(const SipAccount &account)
{
    // The constructor calls this only for accounts that have a sync id, so dereferencing it here
    // relies on that check.
    const QString syncId = *account.syncId();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("syncDeletionCandidate"));
    row->setProperty("syncId", syncId);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *label = new ElidedLabel(account.label().isEmpty() ? QStringLiteral("(名前なし)")
                                                            : account.label());
    label->setObjectName(QStringLiteral("syncDeletionLabel"));
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(label);
    auto *uri = new ElidedLabel(account.sipUri());
    uri->setObjectName(QStringLiteral("syncDeletionUri"));
    uri->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    layout->addWidget(uri);
    QList<Segment> segments;
    segments.append(Segment{keepValue, QStringLiteral("対象外で残す")});
    segments.append(Segment{deleteValue, QStringLiteral("削除する")});
    auto *choice = new SegmentedButtons(segments);
    choice->setObjectName(QStringLiteral("syncDeletionChoice"));
    choice->setSelected(keepValue);
    // The sync id is captured by value, and any pressed value other than the delete value counts
    // as keep.
    connect(choice, &SegmentedButtons::pressed, this, [this, syncId](const QString &value) {
        _choose(syncId,
                value == deleteValue ? SyncDeletionChoice::delete_
                                     : SyncDeletionChoice::keepLocally);
    });
    _segments.insert(syncId, choice);
    layout->addSpacing(6);
    layout->addWidget(choice);
    return row;
}

void SyncDeletionDialog::_choose(const QString &syncId, SyncDeletionChoice choice)
{
    _choices.insert(syncId, choice);
    // This is reached only from a row's own buttons, so its sync id always has an entry in
    // _segments.
    _segments.value(syncId)->setSelected(choiceValue(choice));
}

SyncDeletionDecisions SyncDeletionDialog::decisions() const
{
    QList<SyncDeletionDecisions::Choice> choices;
    // Choices come out in listing order; for example, ids a, b listed with b set to delete give
    // (a, keepLocally), (b, delete_).
    for (const QString &syncId : _listedSyncIds)
        choices.append(SyncDeletionDecisions::Choice(syncId, _choices.value(syncId)));
    return SyncDeletionDecisions(choices);
}

QCoro::Task<std::optional<SyncDeletionDecisions>>
SyncDeletionDialog::show(QWidget *context, QList<SipAccount> candidates)
{
    OverlayHost *host = OverlayHost::of(context);
    // Without a host the dialog is never built, and the caller receives nullopt.
    if (!host)
        co_return std::nullopt;
    auto *body = new SyncDeletionDialog(std::move(candidates));
    AppDialog *dialog = decisionDialog(body);
    const QVariant answer = co_await host->showDialog(dialog, false);
    // Any answer that is not a SyncDeletionDecisions, such as the empty value from "あとで", becomes
    // nullopt.
    if (answer.metaType() != QMetaType::fromType<SyncDeletionDecisions>())
        co_return std::nullopt;
    co_return answer.value<SyncDeletionDecisions>();
}

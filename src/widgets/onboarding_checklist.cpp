/*
 * Builds a dismissible onboarding card from a list of steps and shows it only while some required
 * step is not done. The constructor decides whether the card shows at all and, if it does, _build
 * lays out a header with a close button and one StepRow per step. currentStepIndex picks the one
 * row that gets the action button. Each StepRow keeps its own copy of the step's action, so a
 * click on the row and a click on its button run the same function.
 */
#include "widgets/onboarding_checklist.h"

#include "theme/app_theme.h"
#include "theme/palette.h"
#include "widgets/clickable_row.h"
#include "widgets/focus_ring.h"
#include "widgets/line_icon.h"
#include "widgets/setting_help.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives a stylesheet colour with a 0-to-1 alpha, e.g. navy at 0.12 gives "rgba(r, g, b, 0.12)"
// with navy's three channels.
QString rgba(const QColor &color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(alpha);
}

// The 22-point circle at the left of a row: a check mark when done, the number otherwise.
QLabel *stepIndicator(bool done, int number, QWidget *parent)
{
    auto *indicator = new QLabel(parent);
    indicator->setObjectName(QStringLiteral("stepIndicator"));
    // An 11px border radius on a 22px square draws a full circle.
    indicator->setFixedSize(22, 22);
    indicator->setAlignment(Qt::AlignCenter);
    // Kept as a property on the label so that it can be read or styled by name, apart from its
    // pixmap or text.
    indicator->setProperty("done", done);
    if (done) {
        indicator->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px;")
                                         .arg(rgba(appTheme().navy, 0.12)));
        indicator->setPixmap(lineIconPixmap(LineIcon::check, appTheme().navy, 14));
    } else {
        indicator->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px; color: %2;"
                                                " font-weight: bold; font-size: 12px;")
                                         .arg(Palette::pendingGrey.name(), appTheme().body.name()));
        // Callers pass the 0-based position plus one, so the first step shows "1".
        indicator->setText(QString::number(number));
    }
    return indicator;
}
} // namespace

// One step: the circle, the title with its help icon, the description and, for the current
// step only, the action button. A click anywhere on the row runs the step's action too.
class OnboardingChecklist::StepRow : public ClickableRow
{
public:
    StepRow(const OnboardingStep &step, int position, bool current, bool compact, QWidget *parent)
        : ClickableRow(parent), _onAction(step.onAction())
    {
        setObjectName(QStringLiteral("onboardingStepRow"));
        setProperty("position", position);
        setProperty("current", current);
        // Goes through _run, which skips an empty action, so a step with no action gives a row
        // that does nothing when clicked.
        connect(this, &ClickableRow::clicked, this, [this] { _run(); });
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, compact ? 2 : 6, 0, compact ? 2 : 6);
        layout->setSpacing(10);
        // Compact rows are a single line, so the circle is centred on them; full rows align it
        // with the title's first line, above the description.
        layout->addWidget(stepIndicator(step.done(), position + 1, this), 0,
                          compact ? Qt::AlignVCenter : Qt::AlignTop);

        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(4);
        auto *title = new QLabel(step.title(), this);
        title->setObjectName(QStringLiteral("stepTitle"));
        QFont titleFont = appTheme().font(compact ? 13 : 14, QFont::DemiBold);
        // A done step's title is struck through and takes the body colour instead of the larger
        // title colour.
        titleFont.setStrikeOut(step.done());
        title->setFont(titleFont);
        title->setStyleSheet(
                QStringLiteral("color: %1;")
                        .arg((step.done() ? appTheme().body : appTheme().bodyLarge).name()));
        // Compact, a long title wraps rather than pushing the button out.
        title->setWordWrap(compact);
        titleLine->addWidget(title);
        titleLine->addWidget(new SettingHelpIcon(step.description(), step.helpUrl(), 16, this));
        titleLine->addStretch(1);
        column->addLayout(titleLine);
        auto *description = new QLabel(step.description(), this);
        description->setObjectName(QStringLiteral("stepDescription"));
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
        // Compact, the help icon's tooltip carries the description.
        description->setVisible(!compact);
        column->addWidget(description);
        layout->addLayout(column, 1);
        // Only the current step gets a button; for every other row the row click is the only way
        // to run its action.
        if (current) {
            auto *action = new QPushButton(step.actionLabel(), this);
            action->setObjectName(QStringLiteral("stepAction"));
            action->setMinimumHeight(36);
            action->setCursor(Qt::PointingHandCursor);
            connect(action, &QPushButton::clicked, this, [this] { _run(); });
            // Tab reaches it and a ring shows while it has the keyboard (a click leaves the
            // keys where they were).
            action->setFocusPolicy(Qt::TabFocus);
            const QString ring = focusRingRules(QStringLiteral("QPushButton"), FocusRingOn::filled,
                                                appTheme().buttonRadius);
            // Compact, the button sits at the row's right, beside the title; otherwise it goes
            // under the description, after an 8px gap.
            if (compact) {
                action->setStyleSheet(
                        QStringLiteral("QPushButton { padding: 4px 10px; font-size: 13px; }")
                        + ring);
                layout->addWidget(action, 0, Qt::AlignVCenter);
            } else {
                action->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 18px; }") + ring);
                column->addSpacing(8);
                column->addWidget(action, 0, Qt::AlignLeft);
            }
        }
    }

private:
    void _run() const
    {
        // An empty std::function would throw std::bad_function_call if called.
        if (_onAction)
            _onAction();
    }

    std::function<void()> _onAction;
};

OnboardingChecklist::OnboardingChecklist(QList<OnboardingStep> steps, QString title,
                                         std::function<void()> onDismiss, QWidget *parent,
                                         bool compact)
    : QWidget(parent),
      _steps(std::move(steps)),
      _title(std::move(title)),
      _onDismiss(std::move(onDismiss)),
      _compact(compact)
{
    setObjectName(QStringLiteral("OnboardingChecklist"));
    // With no step left to do the card stays hidden and builds no layout or rows, though steps()
    // and title() still return what was given.
    if (!showsSteps(_steps)) {
        setVisible(false);
        return;
    }
    _build();
}

bool OnboardingChecklist::showsSteps(const QList<OnboardingStep> &steps)
{
    // Empty lists and lists whose undone steps are all optional give false; e.g. [required done,
    // optional not done] shows nothing.
    return std::any_of(steps.begin(), steps.end(),
                       [](const OnboardingStep &step) { return step.required() && !step.done(); });
}

std::optional<int> OnboardingChecklist::currentStepIndex(const QList<OnboardingStep> &steps)
{
    // Ignores whether a step is required: for [optional not done, required not done] the current
    // step is 0. On a built card some step is undone, so this always has a value there.
    for (int i = 0; i < steps.size(); ++i) {
        if (!steps.at(i).done())
            return i;
    }
    return std::nullopt;
}

void OnboardingChecklist::_build()
{
    auto *outer = new QVBoxLayout(this);
    // Compact, the card sits in its screen's own margins.
    if (_compact)
        outer->setContentsMargins(0, 0, 0, 0);
    else
        outer->setContentsMargins(12, 12, 12, 0);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("onboardingCard"));
    card->setStyleSheet(QStringLiteral("#onboardingCard { background: white; border: 1px solid %1;"
                                       " border-radius: 12px; }")
                                .arg(rgba(appTheme().navy, 0.2)));
    outer->addWidget(card);

    auto *content = new QVBoxLayout(card);
    const int padding = _compact ? 10 : 14;
    content->setContentsMargins(padding, padding, padding, padding);
    content->setSpacing(0);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(_title, card);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    QToolButton *close = lineIconButton(QStringLiteral("onboardingDismiss"), LineIcon::close,
                                        appTheme().body, 18, card);
    // Reached by Tab only, like the step buttons, so clicking it leaves the keyboard focus where
    // it was.
    close->setFocusPolicy(Qt::TabFocus);
    close->setStyleSheet(
            focusRingRules(QStringLiteral("QToolButton"), FocusRingOn::light, 13)
            + QStringLiteral(" QToolButton { padding: 2px; }"
                             " QToolButton:hover { background: rgba(0, 0, 0, 0.06); }"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    // The card does not hide or delete itself here; closing it is left to _onDismiss, and nothing
    // happens if that is empty.
    connect(close, &QToolButton::clicked, this, [this] {
        if (_onDismiss)
            _onDismiss();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    content->addLayout(header);
    content->addSpacing(_compact ? 2 : 8);

    const std::optional<int> current = currentStepIndex(_steps);
    for (int i = 0; i < _steps.size(); ++i)
        content->addWidget(new StepRow(_steps.at(i), i, current == i, _compact, card));
}

#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One numbered step of an onboarding checklist.
class OnboardingStep
{
public:
    OnboardingStep(QString title, QString description, bool done, bool required,
                   QString actionLabel, std::function<void()> onAction, QString helpUrl)
        : _title(std::move(title)),
          _description(std::move(description)),
          _done(done),
          _required(required),
          _actionLabel(std::move(actionLabel)),
          _onAction(std::move(onAction)),
          _helpUrl(std::move(helpUrl))
    { }

    const QString &title() const { return _title; }
    // One or two sentences; also the help icon's tooltip.
    const QString &description() const { return _description; }
    bool done() const { return _done; }
    // Only required steps decide whether the card is shown.
    bool required() const { return _required; }
    const QString &actionLabel() const { return _actionLabel; }
    // What the step's button and a click on its row do; may be empty.
    const std::function<void()> &onAction() const { return _onAction; }
    const QString &helpUrl() const { return _helpUrl; }

private:
    QString _title;
    QString _description;
    bool _done;
    bool _required;
    QString _actionLabel;
    std::function<void()> _onAction;
    QString _helpUrl;
};

// A dismissible card of numbered steps. It shows nothing (it stays hidden and holds no rows)
// when it has no steps or when every required step is done; otherwise it lists every step and
// puts the action button under the current step, the first one not done.
class OnboardingChecklist : public QWidget
{
    Q_OBJECT

public:
    // `compact` packs the card for a screen that must keep what lies under it in view: each
    // step on one line with its button at the right, its description only in the help icon's
    // tooltip.
    OnboardingChecklist(QList<OnboardingStep> steps, QString title, std::function<void()> onDismiss,
                        QWidget *parent = nullptr, bool compact = false);

    const QList<OnboardingStep> &steps() const { return _steps; }
    const QString &title() const { return _title; }

    // Whether a checklist of these steps shows anything: some required step is not done.
    static bool showsSteps(const QList<OnboardingStep> &steps);
    // The first step, in list order, that is not done.
    static std::optional<int> currentStepIndex(const QList<OnboardingStep> &steps);

private:
    class StepRow;

    void _build();

    QList<OnboardingStep> _steps;
    QString _title;
    std::function<void()> _onDismiss;
    bool _compact;
};

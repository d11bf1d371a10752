#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class OnboardingChecklist;
class OnboardingStep;

// What the first-steps cards share: the checklist they show, built again at each change, and a
// hook on the application's return to the foreground.
class OnboardingCard : public QWidget
{
    Q_OBJECT

public:
    // The checklist being shown, or null while the card shows nothing.
    OnboardingChecklist *visibleChecklist() const;

protected:
    explicit OnboardingCard(const QString &objectName, QWidget *parent);

    // Replaces the checklist being shown; the old one may be the one whose button is being
    // handled right now, so it goes later.
    void _showChecklist(const QList<OnboardingStep> &steps, const QString &title,
                        std::function<void()> onDismiss, bool compact = false);
    void _clearChecklist();
    // The application became active again after another state.
    virtual void _resumed() = 0;

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);

    Qt::ApplicationState _lastState;
    QPointer<OnboardingChecklist> _checklist;
};

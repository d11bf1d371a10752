/*
 * Holds the checklist a first-steps card shows, and calls the subclass's _resumed when the
 * application turns active after another state. _showChecklist clears the previous checklist
 * before adding the new one to the margin-free layout, so the layout holds at most one.
 */
#include "onboarding/onboarding_card.h"

#include "widgets/onboarding_checklist.h"

#include <QGuiApplication>
#include <QVBoxLayout>

OnboardingCard::OnboardingCard(const QString &objectName, QWidget *parent)
    : QWidget(parent), _lastState(QGuiApplication::applicationState())
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &OnboardingCard::_onApplicationStateChanged);
}

OnboardingChecklist *OnboardingCard::visibleChecklist() const
{
    return _checklist && !_checklist->isHidden() ? _checklist.data() : nullptr;
}

void OnboardingCard::_onApplicationStateChanged(Qt::ApplicationState state)
{
    // The last state is kept, so repeated active notifications call _resumed only once.
    const Qt::ApplicationState previous = _lastState;
    _lastState = state;
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        _resumed();
}

void OnboardingCard::_clearChecklist()
{
    if (_checklist) {
        _checklist->hide();
        // Unparented before deleteLater, so it leaves the card at once while its deletion waits.
        _checklist->setParent(nullptr);
        _checklist->deleteLater();
    }
}

void OnboardingCard::_showChecklist(const QList<OnboardingStep> &steps, const QString &title,
                                    std::function<void()> onDismiss, bool compact)
{
    _clearChecklist();
    _checklist = new OnboardingChecklist(steps, title, std::move(onDismiss), this, compact);
    layout()->addWidget(_checklist);
}

/*
 * Holds one process-wide loan flag and hand-back signal in statics that are never deleted; lend
 * raises the flag, keep lowers it quietly, and handBack lowers it and signals only when a loan was
 * open.
 */
#include "sip/primary_registration_loan.h"

BoolNotifier &PrimaryRegistrationLoan::lent()
{
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}

ChangeSignal &PrimaryRegistrationLoan::handedBack()
{
    static ChangeSignal *signal = new ChangeSignal;
    return *signal;
}

void PrimaryRegistrationLoan::lend()
{
    lent().setValue(true);
}

void PrimaryRegistrationLoan::handBack()
{
    if (!lent().value())
        return;
    lent().setValue(false);
    Q_EMIT handedBack().changed();
}

void PrimaryRegistrationLoan::keep()
{
    lent().setValue(false);
}

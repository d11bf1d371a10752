#pragma once

#include "widgets/placeholder_page.h"

// The feedback form. A plain page until the form is built.
class FeedbackScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit FeedbackScreen(QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("FeedbackScreen"), parent)
    { }
};

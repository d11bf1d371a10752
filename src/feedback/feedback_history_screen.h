#pragma once

#include "widgets/placeholder_page.h"

// The list of the user's feedback threads. A plain page until the history is built.
class FeedbackHistoryScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit FeedbackHistoryScreen(QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("FeedbackHistoryScreen"), parent)
    { }
};

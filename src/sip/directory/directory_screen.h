#pragma once

#include "widgets/placeholder_page.h"

// The organisation directory (contacts tab). A plain page until the directory is built.
class DirectoryScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit DirectoryScreen(bool pickMode = false, QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("DirectoryScreen"), parent), _pickMode(pickMode)
    { }

    bool pickMode() const { return _pickMode; }

private:
    bool _pickMode;
};

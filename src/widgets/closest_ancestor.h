#pragma once

#include <QWidget>

// The nearest widget of type T among `context` and its parents, or null.
template<typename T>
T *closestAncestor(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *found = dynamic_cast<T *>(w))
            return found;
    }
    return nullptr;
}

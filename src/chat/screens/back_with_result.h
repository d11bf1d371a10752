#pragma once

#include <QVariant>

#include <functional>

class AppBar;
class QWidget;

// Makes the back button of `bar`, Escape, Alt+Left and the mouse's back button close `page` with
// what `result` gives at that moment, instead of without a result: for pages whose opener acts
// on what they return.
void closeWithResultOnBack(AppBar *bar, QWidget *page, std::function<QVariant()> result);

#pragma once

#include <QObject>

#include <functional>

// The application's first frame. What the start does not need on screen waits until it is
// drawn: the start announces the frame (`expect`) and the shell reports it (`markDrawn`).
// Without an announced frame (a screen built on its own, as in tests) such work waits only for
// the event loop.
class FirstFrame
{
public:
    static void expect();
    static void markDrawn();
    static bool isPending();

    // Runs `action` from the event loop once the announced frame is drawn (at once when none is
    // pending), unless `context` is gone by then.
    static void whenDrawn(QObject *context, std::function<void()> action);
};

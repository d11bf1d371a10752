#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// The application's first frame. What the start does not need on screen waits until it is
// drawn: the start announces the frame (`expect`) and the shell reports it (`markDrawn`).
// Without an announced frame (a screen built on its own, as in tests) such work waits only for
// the event loop.
class FirstFrame
{
public:
    // How long an announced frame holds work back at most.
    static constexpr std::chrono::milliseconds longestWait{1000};

    static void expect();
    static void markDrawn();
    static bool isPending();

    // Runs `action` from the event loop once the announced frame is drawn (at once when none is
    // pending), unless `context` is gone by then.
    static void whenDrawn(QObject *context, std::function<void()> action);
};

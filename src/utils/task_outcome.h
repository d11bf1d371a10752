#pragma once

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// What an awaited task gave: its value, or what it threw. A screen waits for a call, checks
// once that it is still shown, and then decides in plain code.
//
//   const TaskOutcome<RoomUsers> users = co_await outcomeOf(ChatApiService::fetchRoomUsers(id));
//   if (!self)
//       co_return;
//   if (users.failure) ...
template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    std::exception_ptr failure;
};

template<>
struct TaskOutcome<void>
{
    std::exception_ptr failure;
};

template<typename T>
QCoro::Task<TaskOutcome<T>> outcomeOf(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<TaskOutcome<void>> outcomeOf(QCoro::Task<> task)
{
    TaskOutcome<void> outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

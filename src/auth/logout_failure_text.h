#pragma once

#include <QString>

#include <exception>

// What the user is told of a logout that failed: one that went only part of the way says so in
// its own words; one that could not start says that it could not.
QString logoutFailureText(const std::exception_ptr &failure);

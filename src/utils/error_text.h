#pragma once

#include <QString>

#include <exception>

// The text of a caught failure, for log entries and user texts.
QString errorText(const std::exception_ptr &error);
// The type name of a caught failure ("std::runtime_error", "ApiException", ...).
QString errorKindName(const std::exception_ptr &error);

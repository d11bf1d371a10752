#pragma once

#include <QApplication>

// The application object. An exception thrown by any event handler (a click, a timer, a queued
// call) is logged here and dropped, so the application keeps running. Constructing it installs
// the FeatureWiring between features.
class TamselApplication : public QApplication
{
    Q_OBJECT

public:
    TamselApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The toolkit's error line: the failure's kind, ": " and its text.
    static void logToolkitError(const std::exception_ptr &error);
    // An error reported by the platform side (the engine channel) that nothing handled.
    static void logPlatformError(const std::exception_ptr &error);
};

// A small program for the process test of a quit in the middle of a send: the app's quit
// (AppQuit), its sends (UnsettledSends, with their store) and one conversation in a window,
// logged in at the test's hub (TAMSEL_HUB_URL) with a key store in memory. Its log is written
// to "<XDG_DATA_HOME>/logs".
//
//   quit_mid_send_app send <file> <text> [<ms>]   sends the text with the file, then runs until
//                                                  it is ended (a signal, or its window closed
//                                                  <ms> after the send, when given)
//   quit_mid_send_app reopen <picture folder>     opens the room, writes one JSON line with
//                                                  what its composer offers back, takes a
//                                                  picture, sends it again and waits for the end
//                                                  of that send

#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/memory_secure_store.h"
#include "support/screenshot.h"
#include "support/task_runner.h"

#include "app/app_quit.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "chat/models/chat_room.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/services/unsettled_sends.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 roomId = 12;

void say(const QJsonObject &line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

int fail(const QString &why)
{
    say(QJsonObject{{"failed", why}});
    return 2;
}

template<typename T = QWidget>
T *find(const QWidget &host, const QString &name)
{
    return host.findChild<T *>(name);
}

} // namespace

int main(int argc, char **argv)
{
    TamselApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("tamsel-quit-mid-send"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return fail(QStringLiteral("usage: send <file> <text> [<ms>] | reopen <folder>"));
    const QString mode = arguments.at(1);
    applyAppTheme(application);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    DebugLogger::instance().initAt(data + QStringLiteral("/logs"));
    if (!PreferencesStore::openAt(data + QStringLiteral("/preferences.json")).ok)
        return fail(QStringLiteral("no preferences"));
    SecureStore::setInstance(std::make_unique<MemorySecureStore>());
    AppVariant::setCurrent(AppVariant::chat);
    try {
        runTask(AuthService::verifyOtp(QStringLiteral("a@example.test"), QStringLiteral("123456")));
    } catch (const std::exception &error) {
        return fail(QStringLiteral("login: ") + QString::fromUtf8(error.what()));
    }
    AppQuit::install();

    OverlayHost host;
    host.resize(420, 760);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
        return fail(QStringLiteral("no window"));
    auto *screen = new ChatRoomScreen(
            ChatRoom::fromJson(FakeChatHub::roomJson(roomId, QStringLiteral("営業部"))));
    QCoro::Task<QVariant> shown = host.navigator()->push(screen);
    if (!QTest::qWaitFor([&] { return screen->messageModel()->count() >= 2; }, 10'000))
        return fail(QStringLiteral("the room's messages did not come"));
    QPlainTextEdit *field = screen->composer()->textField();

    if (mode == QLatin1String("send")) {
        const QFileInfo file(arguments.at(2));
        const PickedFile picked{file.fileName(), file.size(), file.absoluteFilePath(),
                                std::nullopt};
        screen->composer()->setFilePicker(
                [picked](QWidget *) -> QCoro::Task<std::optional<QList<PickedFile>>> {
                    std::optional<QList<PickedFile>> chosen = QList<PickedFile>{picked};
                    co_return chosen;
                });
        QTest::mouseClick(find<QToolButton>(host, QStringLiteral("composerOptionsButton")),
                          Qt::LeftButton);
        if (!QTest::qWaitFor([&] {
                const QWidget *entry = find(host, QStringLiteral("composerOptionAttach"));
                return entry && entry->isVisible();
            }))
            return fail(QStringLiteral("no attach entry"));
        QTest::mouseClick(find<QPushButton>(host, QStringLiteral("composerOptionAttach")),
                          Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return screen->composer()->pendingFiles().size() == 1; }))
            return fail(QStringLiteral("the file was not taken"));
        field->setFocus();
        field->insertPlainText(arguments.value(3));
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        if (!screen->composer()->isSending())
            return fail(QStringLiteral("the send did not begin"));
        say(QJsonObject{{"sending", true}});
        bool ok = false;
        const int closeAfter = arguments.value(4).toInt(&ok);
        if (ok)
            QTimer::singleShot(closeAfter, &host, [&host] { host.close(); });
        return QApplication::exec();
    }

    // What the last run left comes back as the room opens.
    QTest::qWait(500);
    QJsonArray files;
    for (const PickedFile &file : screen->composer()->pendingFiles())
        files.append(QJsonObject{
                {"name", file.name}, {"size", file.size}, {"path", file.path.value_or(QString())}});
    QJsonArray rows;
    for (int row = 0; row < screen->messageModel()->count(); ++row) {
        const Message message = screen->messageModel()->messageAt(row);
        rows.append(QJsonObject{{"content", message.content()},
                                {"status", messageSendStatusText(message.sendStatus())}});
    }
    say(QJsonObject{{"text", field->toPlainText()},
                    {"files", files},
                    {"rows", rows},
                    {"banner", shownAppMessage()}});
    if (!files.isEmpty()) {
        qputenv("TAMSEL_SCREENSHOT_DIR", arguments.at(2).toUtf8());
        // The banner once it has faded in.
        if (!QTest::qWaitFor([] { return appMessageShownWhole(); }, 3'000))
            return fail(QStringLiteral("the banner did not show"));
        saveScreenshot(&host, QStringLiteral("quit_mid_send_offered_back"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return !screen->composer()->isSending(); }, 30'000))
            return fail(QStringLiteral("the send again did not end"));
    }
    say(QJsonObject{{"unsettled", int(UnsettledSends::instance().ofRoom(roomId).size())}});
    return 0;
}

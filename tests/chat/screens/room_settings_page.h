#pragma once

#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"

#include "auth/pick_avatar_image.h"
#include "chat/screens/chat_room_settings_screen.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(AppVariant::Value)
Q_DECLARE_METATYPE(FakeHub::Response)

// The room settings page of room 12 ("営業部") opened in a window against the fake hub, as the
// signed-in user `userId` (3 is the room's owner), with the dialog and banner probes its tests
// read it through.
class RoomSettingsPage
{
public:
    static constexpr qint64 roomId = 12;
    static constexpr qint64 owner = 3;
    static constexpr qint64 member = 7;

    RoomSettingsPage(AppVariant::Value flavour, qint64 userId) : chat(account.hub)
    {
        AppVariant::setCurrent(flavour);
        chat.serveRoom(roomId);
        loggedIn = account.logIn(userId);
        account.hub.clearRequests();
        host = std::make_unique<OverlayHost>();
        host->navigator()->setRoot(new QWidget);
        host->resize(480, 1400);
        host->show();
    }

    ~RoomSettingsPage()
    {
        setAvatarImagePicker({});
        host->navigator()->popUntilFirst();
        host.reset();
        AppVariant::setCurrent(AppVariant::sip);
    }

    RoomSettingsPage(const RoomSettingsPage &) = delete;
    RoomSettingsPage &operator=(const RoomSettingsPage &) = delete;

    // Pushes the page for `room` (as the room list hands it over).
    void open(const QJsonObject &room = FakeChatHub::roomJson(roomId, "営業部"))
    {
        screen = new ChatRoomSettingsScreen(ChatRoom::fromJson(room));
        _pushed = collect(host->navigator()->push(screen), _result);
    }

    // Opens the page and waits until every load it starts has been answered.
    void openAndSettle(const QJsonObject &room = FakeChatHub::roomJson(roomId, "営業部"))
    {
        const qsizetype before = chat.seen(FakeChatHub::webhooks(roomId)).size();
        open(room);
        QTRY_VERIFY(settled(before));
    }

    bool settled(qsizetype webhookLoadsBefore) const
    {
        if (chat.seen(FakeChatHub::webhooks(roomId)).size() <= webhookLoadsBefore)
            return false;
        return screen && !screen->findChild<QWidget *>("webhooksLoading");
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }

    // The text of a label of the page, or "<none>".
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // The text of a label inside the card `card`, or "<none>".
    QString textIn(const QString &card, const QString &name) const
    {
        QWidget *frame = find(card);
        auto *label = frame ? frame->findChild<QLabel *>(name) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Clicks the button of that name with the mouse; false when there is none.
    [[nodiscard]] bool click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    AppDialog *dialog() const { return openAppDialog(host.get()); }
    QString dialogTitle() const { return appDialogTitle(dialog()); }
    QString dialogText() const { return appDialogText(dialog()); }
    [[nodiscard]] bool pressDialogButton(const QString &label) const
    {
        return pressAppDialogButton(host.get(), label);
    }

    // Types `text` into `field` key by key, as a keyboard with an input method would hand it
    // over (the test keyboard knows ASCII keys only).
    static void type(QWidget *field, const QString &text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // Leaves by the back button of the title bar.
    [[nodiscard]] bool goBack() const
    {
        auto *back = screen ? screen->findChild<QAbstractButton *>("AppBarBack") : nullptr;
        if (!back || !back->isVisible())
            return false;
        QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
        return true;
    }

    HubAccountFixture account;
    FakeChatHub chat;
    bool loggedIn = false;
    std::unique_ptr<OverlayHost> host;
    QPointer<ChatRoomSettingsScreen> screen;
    // The page's result once it has closed.
    const std::optional<QVariant> &result() const { return *_result; }

private:
    // The result outlives the page: a push may complete after the fixture went.
    static QCoro::Task<> collect(QCoro::Task<QVariant> pushed,
                                 std::shared_ptr<std::optional<QVariant>> out)
    {
        *out = co_await std::move(pushed);
    }

    std::shared_ptr<std::optional<QVariant>> _result = std::make_shared<std::optional<QVariant>>();
    QCoro::Task<> _pushed;
};

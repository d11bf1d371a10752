#pragma once

#include "utils/completion.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcorotask.h>

class ModalBarrier;
class Navigator;

// The root of the window's content: the page navigator at the bottom and the overlay layers
// above it in a fixed order. Whatever is added to a layer stays above every lower layer, however
// late it was added.
class OverlayHost : public QWidget
{
    Q_OBJECT

public:
    enum Layer { Pages, Dialogs, Message, RoomCallBanner, IncomingCall };
    Q_ENUM(Layer)

    explicit OverlayHost(QWidget *parent = nullptr);
    ~OverlayHost() override;

    Navigator *navigator() const { return _navigator; }

    // Adds a widget to a layer. A filling widget always covers the whole host.
    void addToLayer(QWidget *widget, Layer layer, bool fill);

    // In-window modal layers; both complete with the result given to closeModal. While one is
    // open it holds the keyboard focus and the clicks (see ModalBarrier); a dismissible one
    // also closes without a result on Escape or a click beside it.
    QCoro::Task<QVariant> showDialog(QWidget *content, bool dismissible = true);
    QCoro::Task<QVariant> showBottomSheet(QWidget *content, bool dismissible = true);
    // Closes the dialog or sheet that holds `context` with the given result.
    static void closeModal(QWidget *context, const QVariant &result = QVariant());
    int openModalCount() const;

    // The host that `context` lives in, or the application's root host; null when none exists.
    static OverlayHost *of(QWidget *context);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        Layer layer;
        bool fill;
    };

    QCoro::Task<QVariant> _showModal(QWidget *content, bool sheet, bool dismissible);
    // The open dialog or sheet on top, if any.
    ModalBarrier *_topModal() const;
    void _keepFocusInTopModal(QWidget *focused);
    void _restack();
    void _layoutFilling();

    Navigator *_navigator;
    QList<Entry> _entries;
};

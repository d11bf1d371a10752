#pragma once

#include "sip/advanced_settings.h"

#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SettingsFormSection;

// The keep-alive interval field's check: empty, not a whole number, or outside 1 to 99 gives the
// text to show; a valid text gives none.
std::optional<QString> validateKeepAliveIntervalText(const std::optional<QString> &text);

// The technical settings of one account: the codecs in their priority (reordered by the handle
// at the end of each row), the DTMF mode, the keep-alive method and interval, and for TLS the
// bad-certificate switch. Saving answers an AdvancedSettings; nothing is stored here. Without
// the hub login only OPTIONS, the automatic DTMF mode and the codec list as it is are allowed.
class SipAccountAdvancedSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    // Opens on the account's settings; its transport only decides whether the security section
    // is shown (TLS in any case).
    SipAccountAdvancedSettingsScreen(AdvancedSettings settings, QString transport,
                                     QWidget *parent = nullptr);

    const QStringList &codecs() const { return _settings.codecs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _toggleCodec(const QString &id, bool enable);
    void _onReorderCodec(int oldIndex, int newIndex);
    void _onMethodChosen(int index);
    void _onDtmfChosen(int index);
    void _rebuildCodecs();
    void _showIntervalRow();
    // Shows under the interval field why its text is not a valid interval, or hides the
    // message when it is one; true when the text is not valid.
    bool _showIntervalProblem();
    void _save();
    QCoro::Task<> _showLoginRequiredDialog(QString feature);
    // Where a handle dragged to `y` (in the codec rows' coordinates) drops its row.
    int _dropIndexAt(int y) const;

    // As opened: the interval answered while the method sends nothing.
    AdvancedSettings _opened;
    QString _transport;
    // The settings as edited so far, every one the page does not show kept as opened; the
    // interval is read from its field on save.
    AdvancedSettings _settings;

    QWidget *_codecRows = nullptr;
    QVBoxLayout *_codecLayout = nullptr;
    QComboBox *_methodBox = nullptr;
    QComboBox *_dtmfBox = nullptr;
    QWidget *_intervalRow = nullptr;
    QWidget *_intervalDivider = nullptr;
    QLineEdit *_interval = nullptr;
    QLabel *_intervalError = nullptr;
    int _draggedIndex = -1;
};

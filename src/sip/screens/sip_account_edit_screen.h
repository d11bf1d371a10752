#pragma once

#include "sip/accounts/sip_account.h"

#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SwitchControl;

// The port field's check: empty (after trimming) is fine, so is a whole number from 1 to 65535;
// otherwise the text to show under the field.
std::optional<QString> validateSipPortText(const std::optional<QString> &text);

// The form that adds one SIP account or changes one. It answers AccountEditSaved with the
// account to store, AccountEditDeleted once the user confirmed the deletion, or nothing (back).
// It stores only the account's digest settings; an account synced with the hub is sent there
// (and must be taken) before the page answers. Organisation accounts are shown read-only.
class SipAccountEditScreen : public QWidget
{
    Q_OBJECT

public:
    // Stores the account about to be answered as saved.
    using StoreAction = std::function<QCoro::Task<>(SipAccount)>;

    explicit SipAccountEditScreen(std::optional<SipAccount> account, QWidget *parent = nullptr);

    // Run before the page answers AccountEditSaved: when it fails, the page stays open with the
    // edit in its form and shows why.
    void setStoreAction(StoreAction store) { _store = std::move(store); }

    const std::optional<SipAccount> &account() const { return _account; }
    // The hub PUT of a save is pending.
    bool isSaving() const { return _saving; }

private:
    struct Field
    {
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
    };

    bool _isEditing() const { return _account.has_value(); }
    bool _isOrgManaged() const;
    bool _isHubManaged() const;
    // Whether the form's account over this transport needs a hub login that is not held.
    bool _transportNeedsLogin(const QString &transport) const;

    void _buildForm(QVBoxLayout *column);
    QWidget *_textField(Field &field, const QString &name, const QString &label,
                        const QString &hint);
    QWidget *_transportField();
    QWidget *_passwordField();
    QWidget *_digestSection();
    QWidget *_syncSection();
    QWidget *_advancedRow();
    void _addButtons(QVBoxLayout *column);
    void _fillFromAccount();

    QString _computedSipUri() const;
    QString _portHint() const;
    QString _keepAliveSummary() const;
    QString _buildSipUri() const;
    QString _buildServerField() const;
    void _onFieldChanged();
    void _refreshDerived();
    bool _validate();
    // Scrolls to the first field whose check failed and gives it the focus.
    void _revealFirstError();
    SipAccount _buildAccount() const;

    void _onTransportChosen(const QString &transport);
    QCoro::Task<> _showLoginRequiredDialog();
    QCoro::Task<> _openAdvancedSettings();
    QCoro::Task<> _save();
    // Runs the store action; false (the failure shown) when it failed.
    QCoro::Task<bool> _stored(SipAccount account);
    QCoro::Task<> _setSyncOptOut();
    QCoro::Task<> _confirmDelete();
    void _setSaving(bool saving);
    // The back button and the leave keys: asks first when the advanced settings changed since
    // the form was opened.
    QCoro::Task<> _leave();
    void _close(const QVariant &result);

    std::optional<SipAccount> _account;
    StoreAction _store;

    Field _label;
    Field _host;
    Field _port;
    Field _user;
    Field _domain;
    Field _password;
    Field _displayName;
    QLineEdit *_realm = nullptr;

    QString _transport = QStringLiteral("UDP");
    // Edited on the advanced settings page and handed back whole.
    AdvancedSettings _advanced;
    // As the account holds them (the defaults for a new one).
    AdvancedSettings _advancedStored;
    bool _syncThisAccount = true;
    bool _showPassword = false;
    bool _useDigest = false;
    bool _activeDigest = false;
    bool _saving = false;
    // Counts the saves that went to the hub: a read-back answers only the save it follows.
    int _saveRound = 0;

    QComboBox *_transportBox = nullptr;
    QLabel *_sipUriLine = nullptr;
    QLabel *_keepAliveLine = nullptr;
    QToolButton *_eye = nullptr;
    SwitchControl *_digestSwitch = nullptr;
    QWidget *_realmBox = nullptr;
    BusyButton *_saveButton = nullptr;
    QPushButton *_optOutButton = nullptr;
    QPushButton *_deleteButton = nullptr;
};

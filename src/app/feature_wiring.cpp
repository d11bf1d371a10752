#include "app/feature_wiring.h"

#include "app/promised_logout.h"

#include "auth/auth_service.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/services/unsettled_sends.h"
#include "kiosk/kiosk_controller.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/caller_id_prefix/caller_id_prefix_repository.h"
#include "sip/directory/directory_repository.h"
#include "sip/screens/directory_screen.h"
#include "utils/secure_store.h"
#include "utils/unawaited.h"

namespace FeatureWiring {

namespace {

QCoro::Task<int> purgeSyncedSipData()
{
    // The sends the hub has not confirmed are the user's texts and file paths: none stays for
    // whoever logs in next (they were the logged-out user's alone).
    UnsettledSends::instance().clear();
    const int purged = co_await AccountRepository::purgeSyncedData();
    SipRegistrationStatus::clearOrg();
    // The organisation's directory and caller-ID prefixes are the previous user's: the next
    // user must not see them.
    DirectoryRepository::clear();
    CallerIdPrefixRepository::clear();
    co_return purged;
}

QWidget *directoryInPickMode()
{
    return new DirectoryScreen(true);
}

} // namespace

void install()
{
    AuthService::UserDataHooks hooks;
    hooks.loadOwner = &AccountRepository::loadSyncedUserId;
    hooks.saveOwner = &AccountRepository::saveSyncedUserId;
    hooks.purge = &purgeSyncedSipData;
    AuthService::setUserDataHooks(std::move(hooks));
    ChatRoomScreen::setDefaultDirectoryPicker(&directoryInPickMode);
    PromisedLogout::install();
    // What the key store left unknown or undone is asked again as soon as it answers.
    QObject::connect(&SecureStore::answersAgain(), &RevisionNotifier::changed,
                     &SecureStore::answersAgain(), [] {
                         runUnawaited(AuthService::retryPending());
                         runUnawaited(AccountRepository::retryPending());
                         runUnawaited(KioskController::readFlagAgain());
                     });
}

} // namespace FeatureWiring

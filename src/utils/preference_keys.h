#pragma once

#include <QLatin1String>

// Every key under which the application keeps a value, in the preferences file or in the
// secure key store, each written once. The keys that earlier versions used stand beside the
// key that replaced them (legacy...): they are only read to move a value or removed.
namespace PreferenceKeys {

// The hub login (preferences). The bearer token lives in the secure key store; earlier versions
// kept it in preferences.
inline constexpr QLatin1String authUserId{"auth_user_id"};
inline constexpr QLatin1String authUserName{"auth_user_name"};
inline constexpr QLatin1String authUserEmail{"auth_user_email"};
inline constexpr QLatin1String authScheduledDeletionAt{"auth_scheduled_deletion_at"};
inline constexpr QLatin1String hubAuthToken{"hub_auth_token"};
inline constexpr QLatin1String legacyAuthToken{"auth_token"};
// In the secure key store while a logout could not remove the login's preferences; the next
// start (or login) removes them first.
inline constexpr QLatin1String hubLogoutPending{"hub_logout_pending"};
// Whether the key store may hold a login (preferences): true from before a login's token is
// written until its logout has removed everything, false once a start or a logout found none.
// Without it (a store of an earlier version) the key store is asked.
inline constexpr QLatin1String hubLoginStored{"hub_login_stored"};
// True while a logout the user confirmed during a call waits for the call's end (preferences):
// a run that ends first leaves it to the next start, which logs out before using the token.
inline constexpr QLatin1String hubLogoutAfterCall{"hub_logout_after_call"};
// True from before a logout removes anything until it has removed everything but what the key
// store still owes (preferences): a start that finds it carries the logout out to the end (the
// token, the identity, the synced SIP data), whatever the key store then holds.
inline constexpr QLatin1String hubLogoutUnderWay{"hub_logout_under_way"};
// Earlier versions' notes of a token whose removal or write the key store had not carried out
// (preferences); read as part of the key-store journal, and the removal as a logout under way.
inline constexpr QLatin1String hubTokenRemovalPending{"hub_token_removal_pending"};
inline constexpr QLatin1String hubTokenWritePending{"hub_token_write_pending"};

// What the secure key store still owes (preferences): per key, a write or a removal it has not
// confirmed (KeyStoreJournal).
inline constexpr QLatin1String keyStoreOwed{"key_store_owed_v1"};

// The SIP account list and the active account. Earlier versions kept one account in single
// settings, moved once into the list.
inline constexpr QLatin1String sipAccounts{"sip_accounts_v2"};
inline constexpr QLatin1String sipActiveAccountId{"sip_active_account_id_v2"};
inline constexpr QLatin1String legacySipServer{"sip_ws_url"};
inline constexpr QLatin1String legacySipUri{"sip_uri"};
inline constexpr QLatin1String legacySipPassword{"sip_password"};
inline constexpr QLatin1String legacySipDisplayName{"sip_display_name"};
inline constexpr QLatin1String legacySipTransport{"sip_transport_type"};
inline constexpr QLatin1String legacySipAllowBadCertificate{"sip_allow_bad_certificate"};

// Each SIP account's password, in the secure key store under the prefix and the account id.
inline constexpr QLatin1String sipAccountPasswordPrefix{"sip_account_password:"};
// Earlier versions' journal of the password entries (preferences), read as part of the
// key-store journal: the ids of accounts whose entry may not hold what the list says, and of
// those, the ids whose old and new password were both the account's own.
inline constexpr QLatin1String sipPasswordEntriesInDoubt{"sip_key_store_pending_v1"};
inline constexpr QLatin1String sipPasswordEntriesUnderWay{"sip_key_store_under_way_v1"};

// The hub sync of the SIP accounts: one ETag per stage, where earlier versions kept a single
// one.
inline constexpr QLatin1String sipSyncEnabled{"sip_sync_enabled_v1"};
inline constexpr QLatin1String sipSyncLastSyncedAt{"sip_sync_last_synced_at_v1"};
inline constexpr QLatin1String sipSyncedUserId{"sip_synced_user_id_v1"};
inline constexpr QLatin1String sipSyncEtagTamsel{"sip_sync_etag_tamsel_v1"};
inline constexpr QLatin1String sipSyncEtagOrg{"sip_sync_etag_org_v1"};
inline constexpr QLatin1String sipSyncEtagPersonal{"sip_sync_etag_personal_v1"};
inline constexpr QLatin1String legacySipSyncEtag{"sip_sync_etag_v1"};
// The local accounts whose registration on the hub was sent without an answer that tells
// whether the hub stored it, each with what identified it as it went (UnconfirmedPush): matched
// against the hub's list before they are sent again. The older form held their ids alone.
inline constexpr QLatin1String sipSyncUnconfirmedPushes{"sip_sync_unconfirmed_pushes_v2"};
inline constexpr QLatin1String legacySipSyncUnconfirmedPushes{"sip_sync_unconfirmed_pushes_v1"};

// Per-account upstream digest settings: each prefix followed by the account key.
inline constexpr QLatin1String upstreamUseDigestPrefix{"upstream_use_digest:"};
inline constexpr QLatin1String upstreamRealmPrefix{"upstream_realm:"};
inline constexpr QLatin1String upstreamActiveDigestPrefix{"upstream_active_digest:"};

// The device's SIP instance id ("+sip.instance") of each account, a UUID made at the account's
// first registration and kept for the life of the installation, under the prefix and the
// account's user and domain ("100@tenant.example.jp").
inline constexpr QLatin1String sipInstanceIdPrefix{"sip_instance_id_v1:"};

// The push registration. The extension record (it holds a SIP password) lives in the secure key
// store; earlier versions kept it in preferences under the same key.
inline constexpr QLatin1String voipPushEnabled{"voip_push_enabled"};
inline constexpr QLatin1String voipPushToken{"voip_push_token"};
inline constexpr QLatin1String voipPushExt{"voip_push_ext"};

// The call history; earlier versions kept it under the older key, moved once.
inline constexpr QLatin1String callHistory{"call_history_v2"};
inline constexpr QLatin1String legacyCallHistory{"call_history_v1"};

// The window options.
inline constexpr QLatin1String desktopTwoPane{"desktop_two_pane"};
inline constexpr QLatin1String alwaysOnTop{"always_on_top"};

// Kiosk mode, in the secure key store.
inline constexpr QLatin1String kioskActive{"kiosk_active"};
inline constexpr QLatin1String kioskPin{"kiosk_pin"};
inline constexpr QLatin1String kioskLabel{"kiosk_label"};
inline constexpr QLatin1String kioskDeviceUid{"kiosk_device_uid"};

// The version of the cached hub lists, and the caches that a newer version drops.
inline constexpr QLatin1String cacheSchemaVersion{"cache_schema_version"};
inline constexpr QLatin1String callerIdPrefixes{"caller_id_prefixes_v1"};
inline constexpr QLatin1String callerIdPrefixesEtag{"caller_id_prefixes_etag_v1"};
inline constexpr QLatin1String directoryEntries{"directory_entries_v1"};
inline constexpr QLatin1String directoryEtag{"directory_etag_v1"};

// The chat room list's order.
inline constexpr QLatin1String chatRoomSortMode{"chat_room_sort_mode"};

// The rooms whose phone-number hint was closed in their conversation: their ids in decimal.
inline constexpr QLatin1String chatPhoneHintDismissedRooms{"chat_phone_hint_dismissed_rooms"};

} // namespace PreferenceKeys

#pragma once

#include <QString>

// The debug log made fit to leave the device: credentials (key words such as password, token or
// api_key with their value, in plain, quoted and JSON form), authorisation headers up to the end
// of their line, bare bearer tokens, the user part of SIP identities, and phone numbers (runs of
// seven or more digits, and numbers split into groups by hyphens or blanks that start as a phone
// number does, with a 0 or a "+") are replaced by "***". An empty text stays empty.
QString maskSecrets(const QString &text);

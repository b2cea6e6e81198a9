#pragma once

// The operator's connection entries turned into what the link needs, and
// the saved password.

#include "platform/Socket.h"

#include <QString>

namespace zelk {

// The machine ID with every "-" and every space removed; all else stays.
QString CleanMachineId(const QString& typed);

// The IP text parsed with the rules of inet_addr (parts in decimal, octal or
// hexadecimal). kInvalidIpv4 for anything that does not parse, and so also
// for "255.255.255.255", which is never a machine.
Ipv4 ParseMachineIp(const QString& typed);

// "ZELK Client - connected to the digital zelk at the local machine", or the
// address in dotted decimal form.
QString ConnectedTitle(bool deviceKindZelk, Ipv4 server);

// The saved password as the connect dialog offers it: empty when there is
// none or it cannot be opened (another user's or a damaged value). Never
// shown or logged. notice is what the operator must be told about it, empty
// when nothing: that its key had to be made afresh, which loses it.
struct SavedPassword {
    QString password;
    QString notice;
};
SavedPassword LoadSavedPassword();
// Stores the password protected for this user. Returns what the operator
// must be told: that no key could be made to protect it, or that its key had
// to be made afresh; empty when all went well.
QString SavePassword(const QString& password);

} // namespace zelk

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

// The saved password, unprotected; empty when there is none or it cannot be
// opened (another user's or a damaged value). Never shown or logged.
QString LoadSavedPassword();
// Stores the password protected for this user; false when it could not.
bool SavePassword(const QString& password);

} // namespace zelk

#pragma once

#include <QDateTime>
#include <QString>

namespace zelk {

// The name a save dialog proposes for a snapshot or a recording: the local
// time as "2024.05.17 14.03.59" (dots between the parts of the time too, so
// that every file system takes it) and the extension, e.g. "jpg". The digits
// are the same under every locale.
inline QString ProposedFileName(const QDateTime& localTime, const QString& extension) {
    return localTime.toString(QStringLiteral("yyyy.MM.dd HH.mm.ss.")) + extension;
}

} // namespace zelk

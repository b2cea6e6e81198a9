#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zelk {

// The name a save dialog proposes for a snapshot or a recording: the local
// time as "2024.05.17 14.03.59" (dots between the parts of the time too, so
// that every file system takes it) and the extension, e.g. "jpg". The digits
// are the same under every locale.
inline QString ProposedFileName(const QDateTime& localTime, const QString& extension) {
    return localTime.toString(QStringLiteral("yyyy.MM.dd HH.mm.ss.")) + extension;
}

// path when nothing is there, else the first of "name (2).ext",
// "name (3).ext", … that is free; empty when the first thousand are taken.
// A link counts as taken even when it leads nowhere.
QString FreeFileName(const QString& path);

// The first of "name (from).ext", "name (from + 1).ext", … whose own name is
// free and so are its names with each of the extensions alsoFree ("srt"
// for "name (n).srt"); empty when the first thousand are taken.
QString FreeNumberedName(const QString& path, int from, const QStringList& alsoFree = {});

// What a save dialog proposes in folder at localTime: ProposedFileName, or
// a free variant of it when a file has that name already (two snapshots
// within a second), so that accepting it replaces nothing.
QString ProposedSavePath(const QString& folder, const QDateTime& localTime,
                         const QString& extension);

// The file a recording is written to when the operator chose chosen: chosen
// itself when it ends in ".avi" (any case), else chosen with ".avi" added,
// so that a recording never takes the name of a file of another kind.
QString RecordingFilePath(const QString& chosen);

} // namespace zelk

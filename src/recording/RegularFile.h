#pragma once

// Opens a file that lies beside a recording (its table, its subtitles) for
// reading, when it is a regular file: a pipe would make the opening wait for
// a writer, a device (a link to /dev/zero, say) would never end.

#include <QFile>
#include <QString>

namespace zelk {

// Opens path into file, read-only; false when it cannot be opened or is no
// regular file. size is then the file's size at the opening: a reader reads
// no more, even while the file grows.
bool OpenRegularFile(const QString& path, QFile& file, qint64& size);

} // namespace zelk

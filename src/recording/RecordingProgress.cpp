/*
 * Builds the status line of a running recording from its progress, with the length cut to whole
 * seconds.
 */
#include "recording/RecordingProgress.h"

namespace zelk {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kGigabyte = 1024.0 * kMegabyte;

QString SizeText(std::int64_t bytes) {
    const auto size = static_cast<double>(bytes);
    // QString::number writes the C locale's digits and point.
    if (size >= kGigabyte)
        return QString::number(size / kGigabyte, 'f', 1) + QStringLiteral(" GB");
    return QString::number(size / kMegabyte, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

QString RecordingStatusText(const RecordingProgress& progress) {
    const std::int64_t seconds = progress.recorded.count() / 1000;
    // Hours do not wrap at a day; 3661999 ms becomes 3661 s and reads 01:01:01.
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // One arg call fills the three places in a single pass, so a "%2" in the file name stays text.
    return QStringLiteral("\u25CF %1 %2 %3")
        .arg(progress.fileName, clock, SizeText(progress.bytes));
}

} // namespace zelk

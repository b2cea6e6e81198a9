/*
 * Chooses the one status line for the live picture, and whether it is an alarm, from a snapshot of
 * its state. The checks run in order of precedence and the first that applies wins, so a known
 * cause such as reconnecting or a pause is told before the mere absence of pictures.
 */
#include "video/VideoHealth.h"

#include <cmath>

namespace zelk {
namespace {

QString RefusalText(const RefusedPictures& refused) {
    if (refused.reason == DecodeRefusal::TooLarge)
        return QStringLiteral("Pictures refused: %1 \u00D7 %2 in a %3 \u00D7 %4 stream")
            .arg(QString::number(refused.width), QString::number(refused.height),
                 QString::number(refused.streamWidth), QString::number(refused.streamHeight));
    return QStringLiteral("Pictures refused: they cannot be decoded");
}

} // namespace

// The cast drops the fraction: 7.9 s reads as 7 s.
QString ReconnectingText(ArrivalWatch::Clock::duration lostFor) {
    return QStringLiteral("No video \u2014 reconnecting (%1 s)")
        .arg(QString::number(std::chrono::duration_cast<std::chrono::seconds>(lostFor).count()));
}

VideoHealthText DescribeVideoHealth(const VideoHealth& health) {
    const ArrivalWatch::Reading& pictures = health.pictures;
    if (!pictures.watching)
        return {};
    if (health.reconnecting)
        return {ReconnectingText(health.lostFor), true};
    if (health.paused)
        return {QStringLiteral("Video paused"), false};
    // Comes before the quiet check because refused pictures are not shown and so make the stream
    // look quiet too; the reason tells the operator more.
    if (health.refused.reason != DecodeRefusal::None)
        return {RefusalText(health.refused), true};
    if (pictures.QuietLongerThan(kVideoLostAfter))
        return {QStringLiteral("No video for %1 s").arg(pictures.QuietSeconds()), true};
    // Whole numbers: QString::number writes them without any locale's
    // grouping, and a tenth of a frame or a millisecond is noise here.
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(pictures.quiet);
    return {
        QStringLiteral("Video %1 f/s \u00B7 %2 ms")
            .arg(QString::number(std::lround(pictures.perSecond)), QString::number(age.count())),
        false};
}

} // namespace zelk

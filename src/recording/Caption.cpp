#include "recording/Caption.h"

#include "common/NumberText.h"
#include "picture/StreamLimits.h"
#include "video/VideoSourcePin.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace zelk {
namespace {

constexpr int kTextLeft = 10;
// Fits the strip with its descenders, like the system font it stands for.
constexpr int kFontPixels = 16;
// The precision of C's "%g".
constexpr int kDepthDigits = 6;

} // namespace

QString CaptionText(const QDateTime& localTime, const SensorRecord& record) {
    // The stored depth is scaled by a tenth for display, so 123 reads as 12.3m.
    return localTime.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")) + QStringLiteral("    ") +
           QString::number(record.heading) + QChar(0x00B0) + QStringLiteral("    ") +
           FormatG(record.depth * 0.1, kDepthDigits) + QLatin1Char('m');
}

std::vector<std::uint8_t> RenderCaptionMask(const QString& text, int width) {
    // The mask holds no wider pictures; the source takes no more of it.
    width = std::min(width, kMaxPictureWidth);
    if (width <= 0)
        return {};
    QImage strip(width, kCaptionLines, QImage::Format_Grayscale8);
    // QImage leaves new pixels uninitialised, so the background must be cleared before drawing.
    strip.fill(0);
    {
        // The inner block ends the painter before the pixels are read below.
        QPainter painter(&strip);
        QFont font;
        font.setPixelSize(kFontPixels);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(Qt::white);
        painter.drawText(QRect(kTextLeft, 0, width - kTextLeft, kCaptionLines),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    // QImage pads each scan line to a multiple of four bytes, while the mask is packed: at width
    // 10 the rows lie 12 bytes apart in the strip but 10 in the mask, hence the copy line by line.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * kCaptionLines);
    for (int line = 0; line < kCaptionLines; ++line)
        std::memcpy(mask.data() + static_cast<std::size_t>(line) * width, strip.constScanLine(line),
                    static_cast<std::size_t>(width));
    return mask;
}

void ComposeCaption(VideoSourcePin& pin, const QDateTime& localTime, const SensorRecord& record) {
    // For the width of the pictures now: a camera may change it.
    const std::int32_t width = pin.PictureSize().width;
    pin.WriteCaptionMask(RenderCaptionMask(CaptionText(localTime, record), width), width);
}

} // namespace zelk

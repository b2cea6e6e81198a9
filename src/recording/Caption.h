#pragma once

// The caption burned into recorded pictures: the local time, the heading
// and the depth, drawn white on black into a strip of the video source's
// caption mask. Composed once a second, never per picture.

#include "sensors/SensorRecord.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace zelk {

class VideoSourcePin;

// "2024.05.17 14:03:59    271°    12.5m": the digits and the decimal point
// are the same under every locale.
QString CaptionText(const QDateTime& localTime, const SensorRecord& record);

// The text drawn at x = 10 into a strip of kCaptionLines lines of width
// bytes, top line first: 255 where a letter is, 0 elsewhere, nothing in
// between (a grey would lighten the picture behind the letters). Text wider
// than the strip is cut at its right edge. Needs a QGuiApplication for the
// font.
std::vector<std::uint8_t> RenderCaptionMask(const QString& text, int width);

// Composes the caption for this moment and these readings and makes it the
// pin's caption mask.
void ComposeCaption(VideoSourcePin& pin, const QDateTime& localTime, const SensorRecord& record);

} // namespace zelk

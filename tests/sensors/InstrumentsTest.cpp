/*
 * Checks the sensor instruments from raw record fields down to painted pixels. One group of tests
 * feeds SensorRecord values through InstrumentReadings::From and compares the scaled numbers and
 * texts; another compares layout rectangles worked out by hand. The gauge tests set readings, call
 * Render to get an image of a given size, and look for exact colours or for ink in small regions,
 * so their coordinates depend on the layout the geometry test fixes. The contrast tests repeat
 * such looks under several palettes, and the last one swaps the application's palette, which the
 * other tests read through their gauges, and puts it back.
 */
#include "common/widgets/Contrast.h"
#include "sensors/InstrumentGeometry.h"
#include "sensors/InstrumentReadings.h"
#include "sensors/SensorSession.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CDepthGauge.h"
#include "sensors/widgets/CLightGauge.h"
#include "sensors/widgets/CSensorsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

#include <set>

namespace zelk {
namespace {

using namespace instrument;

// qRgb sets full alpha, so these can be compared directly with what QImage::pixel returns. The
// comparison is exact: a pixel blended with its neighbour by antialiasing does not count as the
// colour.
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kJetBlue = qRgb(0, 0, 255);

// Starts from a default record, so a test names just the field it is about. The parameter is a
// plain function pointer, which a lambda converts to only when it captures nothing.
InstrumentReadings ReadingsOf(void (*fill)(SensorRecord&)) {
    SensorRecord record;
    fill(record);
    return InstrumentReadings::From(record);
}

// Light goes through a square root: 64 of 255 is 0.251, whose root is 0.501, hence 50.1 percent.
// Jet marks drop the fraction towards zero, so 49 gives 0 and -50 gives -1. The two kinds of jet
// scale differently: jetLeft needs 50 units for a mark and 32767 gives 655, while jetA at 251
// still gives 4 marks and reaches 5 at 252, a little over 50 units a mark.
TEST(InstrumentReadingsTest, ScalesRecordFields) {
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.light = 0; }).lightPercent, 0.0);
    EXPECT_NEAR(ReadingsOf([](SensorRecord& r) { r.light = 64; }).lightPercent, 50.1, 0.01);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.light = 255; }).lightPercent, 100.0);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetA = 252; }).jetAMarks, 5);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetA = 251; }).jetAMarks, 4);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetB = -252; }).jetBMarks, -5);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetLeft = 49; }).jetLeftMarks, 0);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetLeft = 50; }).jetLeftMarks, 1);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetRight = -50; }).jetRightMarks, -1);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.jetRight = 32767; }).jetRightMarks, 655);
    EXPECT_EQ(ReadingsOf([](SensorRecord& r) { r.heading = -90; }).heading, -90.0);
}

// The depth field counts tenths of a metre, so 125 reads 12.5m. A whole value loses its decimal
// (0m), and a long one is rounded to metres: 12346 is 1234.6 and reads 1235m. Negative depths keep
// their sign, and a heading of -90 is shown as it is, not turned into 270.
TEST(InstrumentReadingsTest, TextsOfDepthAndHeading) {
    const std::pair<std::int16_t, const char*> depths[] = {
        {125, "12.5m"}, {0, "0m"}, {-15, "-1.5m"}, {12346, "1235m"}, {-25, "-2.5m"}};
    for (const auto& [field, text] : depths) {
        SensorRecord record;
        record.depth = field;
        EXPECT_EQ(DepthText(InstrumentReadings::From(record).depthMetres), QString::fromUtf8(text))
            << field;
    }
    EXPECT_EQ(HeadingText(359), QStringLiteral("359\u00B0"));
    EXPECT_EQ(HeadingText(45), QStringLiteral("45\u00B0"));
    EXPECT_EQ(HeadingText(-90), QStringLiteral("-90\u00B0"));
}

TEST(InstrumentGeometryTest, DialIsTheLargestCircleFiveInside) {
    // 117 x 107: narrowed to 5..112, then shrunk to 10..107 by 5..102.
    EXPECT_EQ(DialBox({117, 107}, 1.0), QRect(10, 5, 97, 97));
    // The letter box is the dial's own size but counted from the centre of the control, because
    // the letters are drawn with the painter's origin moved there.
    EXPECT_EQ(LetterBox(QRect(10, 5, 97, 97)), QRect(-48, -48, 97, 97)); // -48..49
    // The top view is centred: with a picture of 21 x 40, (117 - 21) / 2 is 48 and (107 - 40) / 2
    // is 33, the fraction dropped. The compass tests below use this origin for their columns and
    // rows.
    EXPECT_EQ(TopViewOrigin({117, 107}), QPoint(48, 33));
    // Taller than wide: as wide as the control less 10, centred vertically.
    EXPECT_EQ(DialBox({80, 120}, 1.0), QRect(5, 25, 70, 70));
    // Pixels twice as wide as high: half as many rows as columns.
    EXPECT_EQ(DialBox({100, 100}, 0.5), QRect(5, 30, 90, 40));
    // The side view is centred across and stands 10 pixels below the middle: with a picture of 60
    // x 35, (108 - 60) / 2 is 24 and (79 - 35) / 2 + 10 is 32. In a control 100 high the same sum
    // gives row 42, as the jet fan test expects.
    EXPECT_EQ(SideViewOrigin({108, 79}), QPoint(24, 32));
}

// Rows of the column x that carry the colour.
std::set<int> RowsOf(const QImage& image, int x, QRgb colour) {
    // A set makes the result comparable as a whole with the expected rows, so a mark too many
    // fails a test just as a missing one does.
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == colour)
            rows.insert(y);
    }
    return rows;
}

// The rows a fan of marks should cover, counted from the mark nearest its base. A negative step
// runs up the image: Rows(42, -3, 5) is 42, 39, 36, 33 and 30. A count of 0 gives the empty set.
std::set<int> Rows(int first, int step, int count) {
    std::set<int> rows;
    for (int j = 0; j < count; ++j)
        rows.insert(first + step * j);
    return rows;
}

bool ContainsColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                return true;
        }
    }
    return false;
}

// Reads row 11, halfway down the bar, between the frame's columns 0 and 112. With a length of 56,
// columns 1 to 55 must be yellow and 56 to 111 the face; with 0 there is no yellow, and with 113
// the yellow reaches the frame.
TEST(LightGaugeTest, BarGrowsWithSquareRootOfLight) {
    CLightGauge gauge;
    const QRgb face = gauge.palette().color(QPalette::Window).rgb();
    const QSize size(113, 22);
    // light byte, bar length: 113 * 50.1 % = 56.6 -> 56
    for (const auto& [byte, length] : {std::pair{0, 0}, {64, 56}, {255, 113}}) {
        SensorRecord record;
        record.light = static_cast<std::uint8_t>(byte);
        gauge.SetLight(InstrumentReadings::From(record).lightPercent);
        const QImage image = gauge.Render(size);
        SCOPED_TRACE(byte);
        for (const QPoint corner : {QPoint(0, 0), QPoint(112, 0), QPoint(0, 21), QPoint(112, 21)})
            EXPECT_EQ(image.pixel(corner), kBlack);
        for (int x = 1; x < 112; ++x)
            ASSERT_EQ(image.pixel(x, 11), x < length ? kYellow : face) << x;
    }
}

// On a scaled screen the frame lies on the outermost device pixels, whole
// pixels thick, and the bar starts right inside it.
TEST(LightGaugeTest, FrameKeepsItsEdgesOnAScaledScreen) {
    // The expected frame is the whole part of the scale: 1 device pixel at 1.25 and 1.5, and 2 at
    // 2.0.
    CLightGauge gauge;
    gauge.SetLight(50);
    for (const auto& [scale, frame] : {std::pair{1.5, 1}, {2.0, 2}, {1.25, 1}}) {
        SCOPED_TRACE(scale);
        const QImage image = gauge.Render({113, 22}, scale);
        const int w = image.width();
        const int h = image.height();
        // QSize rounds when multiplied by a fraction, and the image must round alike: 113 x 22 at
        // 1.5 is 169.5 x 33 and becomes 170 x 33, at 1.25 it becomes 141 x 28.
        ASSERT_EQ(QSize(w, h), QSize(113, 22) * scale);
        for (int x = 0; x < w; ++x) {
            for (int d = 0; d < frame; ++d) {
                ASSERT_EQ(image.pixel(x, d), kBlack) << x;
                ASSERT_EQ(image.pixel(x, h - 1 - d), kBlack) << x;
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int d = 0; d < frame; ++d) {
                ASSERT_EQ(image.pixel(d, y), kBlack) << y;
                ASSERT_EQ(image.pixel(w - 1 - d, y), kBlack) << y;
            }
        }
        // At 50 percent the first pixel inside the left edge belongs to the bar and the last one
        // inside the right edge to the empty part. The corner pixel below shows that the bar
        // leaves no gap under the top edge either.
        EXPECT_EQ(image.pixel(frame, h / 2), kYellow);
        EXPECT_EQ(image.pixel(w - 1 - frame, h / 2), gauge.palette().color(QPalette::Window).rgb());
        EXPECT_EQ(image.pixel(frame, frame), kYellow);
    }
}

// The first mark stands 5 rows from its base and the next ones 3 rows apart: five positive marks
// from base 72 cover 77 to 89, five negative ones from base 47 cover 42 up to 30. Going through
// From ties the picture to the raw field, so 251 must draw one mark fewer than 252.
TEST(DepthGaugeTest, JetFansOpenFromTheirBases) {
    CDepthGauge gauge;
    const QSize size(108, 100); // picture at (24, 42): bases at rows 72 and 47
    struct Case {
        std::int16_t jetA;
        std::set<int> rows; // of the fan in column 24 + 35
    };
    const Case cases[] = {{252, Rows(77, 3, 5)}, {251, Rows(77, 3, 4)}, {-252, Rows(42, -3, 5)}};
    for (const Case& c : cases) {
        SensorRecord record;
        record.jetA = c.jetA;
        const InstrumentReadings readings = InstrumentReadings::From(record);
        gauge.SetReadings(readings.depthMetres, readings.jetAMarks, readings.jetBMarks);
        const QImage image = gauge.Render(size);
        EXPECT_EQ(RowsOf(image, 59, kJetBlue), c.rows) << c.jetA;
        // Jet B stays at 0 in all three cases, so the blue of jet A must not spill into this
        // column.
        EXPECT_TRUE(RowsOf(image, 29, kJetBlue).empty()) << c.jetA;
    }
}

TEST(CompassGaugeTest, TopViewJetFans) {
    CCompassGauge gauge;
    const QSize size(117, 107); // picture at (48, 33): left jet in column 51, bases 70 and 40
    for (const auto& [jetLeft, rows] :
         {std::pair{std::int16_t(49), std::set<int>{}}, {50, {75}}, {-50, {35}}}) {
        // Integer division drops the fraction here as well: 49 gives no mark, 50 gives one at 70 +
        // 5 = 75, and -50 gives one at 40 - 5 = 35.
        gauge.SetReadings(0, jetLeft / 50, 0);
        const QImage image = gauge.Render(size);
        EXPECT_EQ(RowsOf(image, 51, kJetBlue), rows) << jetLeft;
        if (rows.empty()) {
            // With both jets at zero no blue may appear anywhere, which also shows that the
            // vehicle picture holds none that RowsOf could mistake for a mark.
            EXPECT_FALSE(ContainsColour(image, kJetBlue));
        }
    }
}

// The vehicle picture shows at the origin, and the face around the vehicle.
void ExpectPictureAt(const QImage& image, const QImage& picture, QPoint origin, QRgb face) {
    // The picture must lie wholly inside the image at this origin. The function returns void
    // because a gtest ASSERT needs that; a failure leaves this function at the first wrong pixel,
    // not the calling test.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // A pixel counts as transparent at alpha 0 alone. Any other alpha is expected as the
            // full, unblended colour, so pictures with soft edges would not pass this comparison.
            ASSERT_EQ(image.pixel(origin + QPoint(x, y)), qAlpha(p) ? (p | 0xFF000000) : face)
                << x << "," << y;
        }
    }
}

TEST(CompassGaugeTest, DialAndVehicleOfA117By107Control) {
    CCompassGauge gauge;
    // The coordinates below hold for square pixels; with another aspect the dial would have a
    // different number of rows.
    ASSERT_EQ(gauge.Aspect(), 1.0);
    const QRgb face = gauge.palette().color(QPalette::Window).rgb();
    const QImage image = gauge.Render({117, 107});
    // The outline runs through columns 10 and 106 and rows 5 and 101.
    for (const QPoint on : {QPoint(10, 53), QPoint(106, 53), QPoint(58, 101)})
        EXPECT_LT(qGray(image.pixel(on)), 64) << on.x() << "," << on.y();
    // The pixels just outside must be exactly the face, whereas those on the outline need only be
    // dark, which leaves room for antialiasing. Together they fix the edge to the pixel.
    for (const QPoint off : {QPoint(9, 53), QPoint(107, 53), QPoint(58, 4), QPoint(58, 102)})
        EXPECT_EQ(image.pixel(off), face) << off.x() << "," << off.y();
    ExpectPictureAt(image, LoadVehiclePicture(QStringLiteral("top")), {48, 33}, face);
}

TEST(DepthGaugeTest, VehicleSitsTenPixelsBelowCentre) {
    CDepthGauge gauge;
    const QRgb face = gauge.palette().color(QPalette::Window).rgb();
    ExpectPictureAt(gauge.Render({108, 79}), LoadVehiclePicture(QStringLiteral("side")), {24, 32},
                    face);
}

// The smallest rectangle around the pixels of the region that differ from
// the face colour.
QRect InkBox(const QImage& image, const QRect& region, QRgb face) {
    // Starts as a null rectangle, which unites with the first inked pixel to give just that pixel.
    // A region without ink therefore returns an empty box, of width and height 0. The region must
    // lie inside the image.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (image.pixel(x, y) != face)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A card letter drawn upright at the top of the dial, as the compass places
// the letter that the heading turns to the top.
QImage UprightLetter(const CCompassGauge& gauge, QSize size, QChar letter) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(gauge.palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setFont(gauge.font());
    // The centre of 117 x 107 is at 58.5, 53.5. The half pixels matter, since the letters are
    // compared pixel by pixel and a shift would rasterise them differently; the gauge's own font
    // is used for the same reason.
    painter.setTransform(QTransform::fromTranslate(size.width() * 0.5, size.height() * 0.5));
    painter.drawText(LetterBox(DialBox(size, 1.0)),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QString(letter));
    return image;
}

TEST(CompassGaugeTest, CardTurnsAgainstTheHeading) {
    CCompassGauge gauge;
    const QRgb face = gauge.palette().color(QPalette::Window).rgb();
    const QSize size(117, 107);
    // Where the top and left letters stand, clear of the dial's outline.
    const QRect top(50, 7, 18, 14);
    const QRect left(12, 44, 14, 20);
    const QImage n = UprightLetter(gauge, size, u'N');
    const QImage e = UprightLetter(gauge, size, u'E');
    const QImage w = UprightLetter(gauge, size, u'W');
    // If the region could not tell N from E, the comparisons below would pass whichever letter
    // stood at the top.
    ASSERT_NE(n.copy(top), e.copy(top));

    gauge.SetReadings(0, 0, 0);
    const QImage north = gauge.Render(size);
    EXPECT_EQ(north.copy(top), n.copy(top));
    // W lies on its side at the left: as tall as the upright W is wide.
    EXPECT_NEAR(InkBox(north, left, face).height(), InkBox(w, top, face).width(), 1);

    // Heading 90 turns the card a quarter to the left: E comes to the top and N to the left, lying
    // on its side. Its height there is then the upright letter's width and the other way round,
    // give or take a pixel of rasterising.
    gauge.SetReadings(90, 0, 0);
    const QImage east = gauge.Render(size);
    EXPECT_EQ(east.copy(top), e.copy(top));
    const QRect nOnItsSide = InkBox(east, left, face);
    EXPECT_NEAR(nOnItsSide.height(), InkBox(n, top, face).width(), 1);
    EXPECT_NEAR(nOnItsSide.width(), InkBox(n, top, face).height(), 1);
}

TEST(InstrumentTextTest, ReadingStandsAtTheTopRight) {
    CDepthGauge depth;
    CCompassGauge compass;
    depth.SetReadings(12.5, 0, 0);
    compass.SetReadings(359, 0, 0);
    // The list's type is spelled out because pointers to two different gauge classes give the
    // compiler no common type to deduce.
    for (const Gauge* gauge : std::initializer_list<const Gauge*>{&depth, &compass}) {
        const QRgb face = gauge->palette().color(QPalette::Window).rgb();
        const QImage image = gauge->Render({117, 107});
        const QRect ink = InkBox(image, QRect(60, 0, 57, 14), face);
        EXPECT_FALSE(ink.isEmpty());
        // Ink alone would prove little for the compass, whose dial crosses this region. By row 13
        // the circle, centred near (58, 53) with radius 48, reaches only about column 84, so ink
        // at 112 or beyond must be the reading. On the left it stays right of column 30, which
        // keeps the second region empty.
        EXPECT_GE(ink.right(), 112);
        EXPECT_TRUE(InkBox(image, QRect(0, 0, 30, 14), face).isEmpty());
    }
}

// The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances, so the order of the
// colours does not matter. White on black is 1.05 / 0.05 = 21, blue with luminance 0.0722 on white
// is 1.05 / 0.1222 = 8.59, and equal colours give 1.
TEST(ContrastTest, RatiosOfTheGuidelines) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(10, 200, 30), QColor(10, 200, 30)), 1.0, 1e-9);
}

// The palettes of the desktops operators have: the light default, a dark
// theme (GNOME's dark one through the GTK platform theme), and a mid grey on
// which black text still reads but the blue jet marks would not.
QPalette PaletteOf(QColor window, QColor text) {
    // The constructor derives the remaining roles from the window colour. setColor without a group
    // then sets a role for active, inactive and disabled widgets alike, so a gauge that is never
    // shown gets the same colours.
    QPalette palette(window);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, window);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    return palette;
}

struct NamedPalette {
    const char* name;
    QPalette palette;
};

// The light entry is the application's palette at the moment of the call, so call this before
// changing it. On the mid grey, of luminance 0.216, black reaches 0.266 / 0.05, about 5.3, but
// plain blue just 0.266 / 0.122, about 2.2.
std::vector<NamedPalette> DesktopPalettes() {
    return {{"light", QApplication::palette()},
            {"dark", PaletteOf(QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xee))},
            {"mid grey", PaletteOf(QColor(0x80, 0x80, 0x80), Qt::black)}};
}

// The strongest contrast of a region's pixels against the face: what the
// core of a text's strokes or of a line reaches.
double InkContrast(const QImage& image, const QRect& region, QRgb face) {
    // 1.0 is the ratio of equal colours, so a region without ink returns it and fails any higher
    // threshold. The maximum is taken because antialiased edges fade towards the face.
    double strongest = 1.0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            strongest = std::max(strongest, ContrastRatio(image.pixel(x, y), face));
    }
    return strongest;
}

TEST(InstrumentContrastTest, TextsAndLinesStandOutOnEveryPalette) {
    for (const NamedPalette& desktop : DesktopPalettes()) {
        SCOPED_TRACE(desktop.name);
        CCompassGauge compass;
        CDepthGauge depth;
        CLightGauge light;
        for (QWidget* gauge : std::initializer_list<QWidget*>{&compass, &depth, &light})
            gauge->setPalette(desktop.palette);
        // The readings put ink where the regions below look: heading 359 leaves N almost upright
        // at the top, one left mark falls on row 75 of column 51, and five marks of jet A fill
        // rows 77 to 89 of column 59.
        compass.SetReadings(359, 1, 0);
        depth.SetReadings(12.5, 5, 0);
        light.SetLight(50);

        // Compass, 117 x 107: dial at 10..106, top view at (48, 33).
        const QImage card = compass.Render({117, 107});
        // The face is read from a corner of the image, not from the palette, so the contrast is
        // measured against the background the gauge really painted.
        const QRgb cardFace = card.pixel(0, 0);
        EXPECT_GE(InkContrast(card, QRect(60, 0, 57, 14), cardFace), kTextContrast) << "heading";
        EXPECT_GE(InkContrast(card, QRect(50, 7, 18, 14), cardFace), kTextContrast) << "N";
        EXPECT_GE(InkContrast(card, QRect(9, 50, 3, 6), cardFace), kLineContrast) << "dial";
        EXPECT_GE(InkContrast(card, QRect(50, 74, 3, 3), cardFace), kLineContrast) << "jet";
        EXPECT_GE(InkContrast(card, QRect(48, 33, 21, 40), cardFace), kLineContrast) << "vehicle";

        // Depth, 108 x 100: side view at (24, 42), jet A's fan in column 59.
        const QImage side = depth.Render({108, 100});
        const QRgb sideFace = side.pixel(0, 0);
        EXPECT_GE(InkContrast(side, QRect(60, 0, 48, 14), sideFace), kTextContrast) << "depth";
        EXPECT_GE(InkContrast(side, QRect(58, 76, 3, 14), sideFace), kLineContrast) << "jet";
        EXPECT_GE(InkContrast(side, QRect(24, 42, 60, 35), sideFace), kLineContrast) << "vehicle";

        // Light bar, 113 x 22, half full: its frame against the empty part.
        const QImage bar = light.Render({113, 22});
        // At 50 percent the bar ends near column 56, so column 100 lies in the empty part.
        const QRgb barFace = bar.pixel(100, 11);
        EXPECT_GE(InkContrast(bar, QRect(112, 5, 1, 12), barFace), kLineContrast) << "frame";
        EXPECT_GE(InkContrast(bar, QRect(0, 5, 1, 12), barFace), kLineContrast) << "frame";
    }
}

TEST(InstrumentContrastTest, ALightPaletteKeepsItsFace) {
    CCompassGauge compass;
    const QRgb window = compass.palette().color(QPalette::Window).rgb();
    EXPECT_EQ(compass.Render({117, 107}).pixel(0, 0), window);
}

// The red line under the instruments, on the window's own background.
TEST(InstrumentContrastTest, NoDataReadsOnEveryPalette) {
    // Kept so that tests running later in the same process get their usual palette back. The
    // loop's list is built once, before the first change, so its light entry is this palette too.
    const QPalette original = QApplication::palette();
    for (const NamedPalette& desktop : DesktopPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        SensorSession session;
        CSensorsDialog window(nullptr, session);
        window.ShowDataAge();
        QLabel* noData = window.NoDataLabel();
        // The window is never shown, so isVisible would be false for its label in any case;
        // isHidden tells whether the label itself was hidden.
        ASSERT_FALSE(noData->isHidden()); // no receiver: no data
        // grab paints the label into a pixmap without putting the window on the screen.
        const QImage drawn = noData->grab().toImage();
        const QRgb background = window.palette().color(QPalette::Window).rgb();
        EXPECT_GE(InkContrast(drawn, drawn.rect(), background), kTextContrast);
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace zelk

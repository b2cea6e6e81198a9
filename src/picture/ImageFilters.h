#pragma once

// The four picture corrections (brightness, contrast, colour balance,
// saturation), each manual or automatic, folded into three 256-entry tables
// (luma, Cb, Cr) so that filtering costs one lookup per byte.

#include "picture/PictureStatistics.h"

#include <array>
#include <cstdint>

namespace zelk {

// The fourteen settings of section "filter", in their stored order. The keys
// are historical: "light…" holds the contrast correction and "sharpness…"
// the brightness correction. The defaults here are the store's defaults.
struct FilterSettings {
    std::int32_t contrastOn = 0;       // "light"
    std::int32_t contrastAuto = 1;     // "light auto"
    std::int32_t contrastAbove = 0;    // "light value": gain 1 + value/30 above the pivot
    std::int32_t contrastBelow = 0;    // "light value2": gain 1 + value/30 below the pivot
    std::int32_t colourOn = 0;         // "color"
    std::int32_t colourAuto = 1;       // "color auto"
    std::int32_t colourCb = 0;         // "color value": Cb offset
    std::int32_t colourCr = 0;         // "color value2": Cr offset
    std::int32_t saturationOn = 0;     // "saturation"
    std::int32_t saturationAuto = 1;   // "saturation auto"
    std::int32_t saturationValue = 20; // "saturation value": chroma gain value × 0.05
    std::int32_t brightnessOn = 0;     // "sharpness"
    std::int32_t brightnessAuto = 1;   // "sharpness auto"
    std::int32_t brightnessValue = 0;  // "sharpness value": luma offset

    bool operator==(const FilterSettings&) const = default;
};

// Section "filter" of the settings store: each entry and the member it holds,
// in the stored order. The defaults are FilterSettings' own.
struct FilterEntry {
    const char* entry;
    std::int32_t FilterSettings::*field;
};
inline constexpr const char* kFilterSection = "filter";
inline constexpr std::array<FilterEntry, 14> kFilterEntries{{
    {"light", &FilterSettings::contrastOn},
    {"light auto", &FilterSettings::contrastAuto},
    {"light value", &FilterSettings::contrastAbove},
    {"light value2", &FilterSettings::contrastBelow},
    {"color", &FilterSettings::colourOn},
    {"color auto", &FilterSettings::colourAuto},
    {"color value", &FilterSettings::colourCb},
    {"color value2", &FilterSettings::colourCr},
    {"saturation", &FilterSettings::saturationOn},
    {"saturation auto", &FilterSettings::saturationAuto},
    {"saturation value", &FilterSettings::saturationValue},
    {"sharpness", &FilterSettings::brightnessOn},
    {"sharpness auto", &FilterSettings::brightnessAuto},
    {"sharpness value", &FilterSettings::brightnessValue},
}};

// Read and stored by the filters panel, which owns them.
FilterSettings LoadFilterSettings();
// All fourteen in one write of the store.
void SaveFilterSettings(const FilterSettings& settings);

// Whether any correction that is on is automatic, so that every picture
// needs its statistics.
bool StatisticsNeeded(const FilterSettings& settings);

struct FilterTables {
    std::array<std::uint8_t, 256> y;
    std::array<std::uint8_t, 256> cb;
    std::array<std::uint8_t, 256> cr;
    // Per plane: whether the table maps every byte to itself (a plain copy).
    bool yIdentity = false;
    bool cbIdentity = false;
    bool crIdentity = false;
};

FilterTables BuildFilterTables(const FilterSettings& settings, PictureStatistics statistics);

} // namespace zelk

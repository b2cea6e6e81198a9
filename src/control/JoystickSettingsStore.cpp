/*
 * Keeps the operator's choice of joystick and each device's settings as entries of one section of
 * the settings store. A single walk over the settings' fields, ForEachEntry, gives each its entry
 * name; loading passes it a visitor that fills fields from the store, saving one that collects
 * them into a list. All values travel as integers, so loading ends by bounding what came back.
 */
#include "control/JoystickSettingsStore.h"

#include "common/SettingsStore.h"

#include <vector>

namespace zelk {

namespace {

const QString kSection = QStringLiteral("joystick");

// The entry of one setting of a device: "<id>.<name>".
QString Entry(const std::string& id, const QString& name) {
    return QString::fromStdString(id) + QLatin1Char('.') + name;
}

// The first number fills %1 and the name %2: axis 2 with "expo" gives "axis2.expo", stored for a
// device as "<id>.axis2.expo".
QString AxisEntry(std::size_t axis, const char* name) {
    return QStringLiteral("axis%1.%2").arg(axis).arg(QLatin1String(name));
}

// Every entry of a device's settings with the value it holds, so that one
// list serves both reading and writing.
template <typename Settings, typename Visit> void ForEachEntry(Settings& settings, Visit visit) {
    // Settings may be const (saving) or not (loading). The names made here are the stored keys:
    // changing one makes values already written under the old name unreachable.
    for (std::size_t n = 0; n < settings.shapes.size(); ++n) {
        visit(AxisEntry(n, "source"), settings.axisSources[n]);
        visit(AxisEntry(n, "deadZone"), settings.shapes[n].deadZonePercent);
        visit(AxisEntry(n, "expo"), settings.shapes[n].expoPercent);
        visit(AxisEntry(n, "invert"), settings.shapes[n].invert);
    }
    for (std::size_t n = 0; n < settings.buttonSources.size(); ++n)
        visit(QStringLiteral("button%1").arg(n), settings.buttonSources[n]);
    visit(QStringLiteral("eventButton"), settings.eventButton);
    visit(QStringLiteral("recordButton"), settings.recordButton);
    visit(QStringLiteral("shotButton"), settings.shotButton);
}

// Fields are ints, a bool (0 or 1) or a ReadingAxis (its position in the enum, so reordering that
// enum changes what stored numbers mean).
template <typename Field> int AsInt(const Field& field) {
    return static_cast<int>(field);
}

} // namespace

std::string ChosenJoystick() {
    return GetProfileString(kSection, QStringLiteral("device")).toStdString();
}

bool SaveChosenJoystick(const std::string& id) {
    return WriteProfileString(kSection, QStringLiteral("device"), QString::fromStdString(id));
}

JoystickSettings LoadJoystickSettings(const JoystickInfo& device, bool hasSlider) {
    JoystickSettings settings = DefaultJoystickSettings(hasSlider);
    ForEachEntry(settings, [&](const QString& name, auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        // The field still holds its default here, which is passed as the value for an entry never
        // written.
        field = static_cast<Field>(GetProfileInt(kSection, Entry(device.id, name), AsInt(field)));
    });
    // A stored number can be anything, and the cast to ReadingAxis checks nothing.
    return Bounded(settings);
}

bool SaveJoystickSettings(const std::string& id, const JoystickSettings& settings) {
    // Gathers 31 entries, four for each of four axes, twelve buttons and three function buttons,
    // and hands them over together.
    std::vector<ProfileInt> entries;
    ForEachEntry(settings, [&](const QString& name, const auto& field) {
        entries.push_back({kSection, Entry(id, name), AsInt(field)});
    });
    return WriteProfileInts(entries);
}

} // namespace zelk

/*
 * Picks Qt's platform through the environment. ChosenPlatform decides from its arguments alone,
 * ChooseWindowSystem applies the result to the process, and ForgetWindowSystemChoice removes it.
 */
#include "app/WindowSystem.h"

#include <QProcessEnvironment>

namespace zelk {
namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";

bool HasOption(const QStringList& arguments, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (arguments.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

} // namespace

QString ChosenPlatform(const QStringList& arguments, const QProcessEnvironment& environment) {
    // A variable that is set but empty counts as no choice.
    if (!environment.value(QLatin1String(kPlatformVariable)).isEmpty() ||
        HasOption(arguments, {"-platform", "--platform"}))
        return {};
    const bool xDisplay = !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
                          HasOption(arguments, {"-display", "--display"});
    return xDisplay ? QStringLiteral("xcb") : QString();
}

bool ChooseWindowSystem(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString platform = ChosenPlatform(arguments, QProcessEnvironment::systemEnvironment());
    if (platform.isEmpty())
        return false;
    // False when the variable could not be set, so the caller has nothing to take back.
    return qputenv(kPlatformVariable, platform.toLatin1());
}

// Call only after ChooseWindowSystem returned true; otherwise it would delete the user's own
// value.
void ForgetWindowSystemChoice() {
    qunsetenv(kPlatformVariable);
}

} // namespace zelk

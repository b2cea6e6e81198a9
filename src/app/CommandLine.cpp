#include "app/CommandLine.h"

#include "account/InfoLinks.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace zelk {

void ProcessCommandLine(const QCoreApplication& app) {
    QString description = QStringLiteral(
        "The operator's desktop program for a remotely operated underwater vehicle: the live\n"
        "camera, the vehicle's instruments, driving it from a panel or a joystick, snapshots\n"
        "and recordings. Connect from File > Connect...");
    const QString help = HelpFilePath(QCoreApplication::applicationFilePath());
    if (!help.isEmpty())
        description += QStringLiteral("\n\nHelp pages: ") + help;

    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
}

} // namespace zelk

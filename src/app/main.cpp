/*
 * Runs the start-up steps in order: the platform is set before the application object is made, and
 * taken back only if it was set here.
 */
#include "app/ClientApp.h"
#include "app/CommandLine.h"
#include "app/WindowSystem.h"

int main(int argc, char** argv) {
    if (!zelk::RunConsoleStage(argc, argv))
        return 1;
    const bool platformChosen = zelk::ChooseWindowSystem(argc, argv);
    zelk::CClientApp app(argc, argv);
    if (platformChosen)
        zelk::ForgetWindowSystemChoice();
    const QString recording = zelk::ProcessCommandLine(app);
    if (!app.InitInstance(recording))
        return 1;
    return app.exec();
}

/*
 * Runs the start-up steps in order; a false from either check ends the program with exit code 1.
 */
#include "app/ClientApp.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    if (!zelk::RunConsoleStage(argc, argv))
        return 1;
    zelk::CClientApp app(argc, argv);
    zelk::ProcessCommandLine(app);
    if (!app.InitInstance())
        return 1;
    return app.exec();
}

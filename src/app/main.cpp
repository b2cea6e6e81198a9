#include "app/ClientApp.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    if (!zelk::RunConsoleStage(argc, argv))
        return 1;
    zelk::CClientApp app(argc, argv);
    const QString recording = zelk::ProcessCommandLine(app);
    if (!app.InitInstance(recording))
        return 1;
    return app.exec();
}

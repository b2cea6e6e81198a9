#include "app/ClientApp.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    zelk::CClientApp app(argc, argv);
    zelk::ProcessCommandLine(app);
    if (!app.InitInstance())
        return 1;
    return app.exec();
}

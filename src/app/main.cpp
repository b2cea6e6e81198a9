#include "app/ClientApp.h"

int main(int argc, char** argv) {
    zelk::CClientApp app(argc, argv);
    if (!app.InitInstance())
        return 1;
    return app.exec();
}

// zelk-sim: the test peer and demo vehicle. Its servers come with the
// device-link, video and sensors work.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}

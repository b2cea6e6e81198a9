#pragma once

#include <QApplication>

#include <memory>

namespace zelk {

class CloseSignals;
class MainFrame;

// The application object: one per process. Start-up fails with a plain
// message box when a step fails; the program then exits.
class CClientApp : public QApplication {
    Q_OBJECT
public:
    CClientApp(int& argc, char** argv);
    ~CClientApp() override;

    // The name, organisation and version of the program, for its settings
    // and its answers; they hold for whichever application object exists.
    static void SetIdentity();

    // Shows the main window, and replays recording when one is named. A
    // logout, a shutdown or Ctrl+C closes it as File > Exit does.
    bool InitInstance(const QString& recording);

private:
    std::unique_ptr<MainFrame> mainFrame_;
    std::unique_ptr<CloseSignals> closeSignals_; // goes before the frame it closes
};

} // namespace zelk

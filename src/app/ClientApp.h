#pragma once

#include <QApplication>

#include <memory>

namespace zelk {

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

    bool InitInstance();

private:
    std::unique_ptr<MainFrame> mainFrame_;
};

} // namespace zelk

#pragma once

#include "app/ToolWindow.h"

namespace zelk {

class CVideoWindow;

// Tool window 137: the operator's image corrections.
class CFiltersControlDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CFiltersControlDialog(QWidget* owner);
    void SetVideoWindow(CVideoWindow* videoWindow) { videoWindow_ = videoWindow; }

private:
    CVideoWindow* videoWindow_ = nullptr;
};

} // namespace zelk

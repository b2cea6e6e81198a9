#pragma once

#include "link/Connection.h"

#include <QWidget>

namespace zelk {

// The live picture in the main frame's client area. Until a picture runs it
// is black.
class CVideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit CVideoWindow(QWidget* parent = nullptr);

    // After each login: opens the video link to the server and starts the video.
    void OpenVideoLink(const ConnectionId& id, Ipv4 server);
    // Stops the video; with releaseLink the video link is dropped as well.
    void StopVideo(bool releaseLink);
    // True while a renderer exists for the current video.
    bool HasRenderer() const;
    // Paints the current picture again (after the frame moved, for example).
    void RepaintPicture();

signals:
    // The renderer came or went; the camera panel follows it.
    void RendererStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelk

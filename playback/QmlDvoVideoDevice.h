#pragma once

#include "DvoVideoDevice.h"

#include <QImage>
#include <mutex>
#include <QObject>
#include <QPixmap>
#include <QQuickImageProvider>

// Keeps the last picture of the open media: a decoded video frame or an audio
// file's cover. Frames arrive on the video thread, so the picture is kept as a
// QImage; pixmaps are only made on the GUI thread, when asked for.
class QmlDvoVideoDevice : public QObject, public Dvo::DvoVideoDevice, public QQuickImageProvider
{
    Q_OBJECT
public:
    static constexpr int kDefaultSize = 500;

    explicit QmlDvoVideoDevice(QObject* parent = nullptr);
    ~QmlDvoVideoDevice() override;

    bool Init(int width, int height) override;
    void Close() override;
    void Clear() override;
    void Repaint(const char* data, int width, int height) override;
    void SetPause(bool pause) override;

    void SetTitleImage(const QImage& image);
    // A copy of the picture; empty before the first one.
    QImage GetImage();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    int GetWidth();
    int GetHeight();

signals:
    void callQmlRefeshImg();

private:
    QImage m_picture;
    std::mutex m_mutex;
    int m_width = kDefaultSize;
    int m_height = kDefaultSize;
};

/*
 * Holds one picture behind a mutex and serves it to QML as a pixmap. Repaint and SetTitleImage
 * replace it, then signal; requestPixmap returns whichever came last, whatever id or size is asked
 * for. Width and height follow Init and Close, not the frames.
 */
#include "QmlDvoVideoDevice.h"

#include <mutex>

QmlDvoVideoDevice::QmlDvoVideoDevice(QObject* parent)
    : QObject(parent)
    , QQuickImageProvider(QQmlImageProviderBase::Pixmap)
{}

QmlDvoVideoDevice::~QmlDvoVideoDevice() = default;

bool QmlDvoVideoDevice::Init(int width, int height)
{
    // Called before locking: Close takes the same non-recursive mutex.
    Close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    return true;
}

void QmlDvoVideoDevice::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = kDefaultSize;
    m_height = kDefaultSize;
}

void QmlDvoVideoDevice::Clear()
{
    Close();
}

void QmlDvoVideoDevice::Repaint(const char* data, int width, int height)
{
    // A rejected frame keeps the previous picture and emits nothing. Rows must be tightly packed:
    // 640 pixels take 2560 bytes.
    if (!data || width <= 0 || height <= 0)
        return;
    {
        // The caller reuses its buffer, so the frame is copied out of it here.
        const QImage wrapped(reinterpret_cast<const uchar*>(data), width, height, width * 4, QImage::Format_ARGB32);
        // Copied before locking, so readers wait only for the move.
        QImage copy = wrapped.copy();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_picture = std::move(copy);
    }
    // Emitted unlocked, since a directly connected slot may call GetImage, which locks again.
    emit callQmlRefeshImg();
}

void QmlDvoVideoDevice::SetPause(bool) {}

void QmlDvoVideoDevice::SetTitleImage(const QImage& image)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_picture = image;
    }
    emit callQmlRefeshImg();
}

QImage QmlDvoVideoDevice::GetImage()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_picture;
}

QPixmap QmlDvoVideoDevice::requestPixmap(const QString&, QSize*, const QSize&)
{
    // Pixmap providers are called on the GUI thread, the only place a QPixmap may be made.
    return QPixmap::fromImage(GetImage());
}

int QmlDvoVideoDevice::GetWidth()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_width;
}

int QmlDvoVideoDevice::GetHeight()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_height;
}

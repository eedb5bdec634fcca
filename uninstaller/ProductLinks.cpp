/*
 * Handles the links, icons and tooltips of products whose texts come from outside. Addresses go
 * through one check before they are opened or fetched. An icon travels from a size- and
 * time-limited request to a callback as raw bytes, which a separate step decodes into a pixmap.
 * Failures surface as false, empty bytes or a null pixmap.
 */
#include "ProductLinks.h"

#include "CBoundedRequest.h"
#include "CHttpRequestMgr.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImageReader>
#include <QTextDocument>

namespace ProductLinks {

QUrl WebAddress(const QString& text)
{
    const QUrl url(text.trimmed());
    return IsWebAddress(url) ? url : QUrl();
}

bool OpenLink(const QString& link)
{
    const QUrl url = WebAddress(link);
    if (url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool FetchIcon(const QString& address, QObject* context, std::function<void(const QByteArray&)> done)
{
    const QUrl url = WebAddress(address);
    if (url.isEmpty() || !context)
        return false;
    QNetworkRequest request = SecureRequest(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    CBoundedRequest::STLimits limits;
    limits.deadlineMs = kIconDeadlineMs;
    limits.maxBodyBytes = kMaxIconBytes;
    limits.maxRedirects = kIconMaxRedirects;
    // A child of the context: a tile that goes away takes its request with it.
    auto* fetch = new CBoundedRequest(CHttpRequestMgr::GetInstance().GetNetworkManager(), limits, context);
    // With context as the receiver, done is not called once context has been destroyed.
    QObject::connect(fetch, &CBoundedRequest::Finished, context,
                     [done = std::move(done)](const CBoundedRequest::STResult& result) {
                         // A failed request reaches done as empty bytes, which DecodeIcon turns
                         // into a null pixmap.
                         done(result.ok ? result.body : QByteArray());
                     });
    return fetch->Get(request);
}

QPixmap DecodeIcon(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QPixmap();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QPixmap();
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are decoded, so a small file declaring huge
    // dimensions is refused early. An image whose size the reader cannot tell is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide)
        return QPixmap();
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QString PlainToolTip(const QString& text)
{
    // Tooltips render text that looks like markup, so such text is escaped and "<b>x</b>" appears
    // literally.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace ProductLinks

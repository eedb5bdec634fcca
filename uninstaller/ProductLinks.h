#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

// What the product recommendations do with the addresses the configuration service sends:
// only absolute http and https addresses are opened or fetched, icon bodies are bounded and
// decoded only when their pixel size is sane.
namespace ProductLinks {

constexpr qint64 kMaxIconBytes = 512 * 1024;
constexpr int kIconDeadlineMs = 15000;
constexpr int kIconMaxRedirects = 3;
// Larger pictures are refused before decoding; icons are shown at 40 x 40.
constexpr int kMaxIconSide = 2048;

// The address when it is an absolute http(s) address, else an empty one.
QUrl WebAddress(const QString& text);

// Opens a product link through the desktop opener; anything but http(s) is dropped.
// True when it was handed on.
bool OpenLink(const QString& link);

// Fetches an icon through the shared network manager, from its disk cache when it can. `done`
// gets the body once (empty on any failure) unless `context` is gone first. False, and no
// call of `done`, when the address is not http(s).
bool FetchIcon(const QString& address, QObject* context, std::function<void(const QByteArray&)> done);

// A null pixmap for data that is no image or too large a picture.
QPixmap DecodeIcon(const QByteArray& bytes);

// A tooltip showing the text as it is, never read as markup.
QString PlainToolTip(const QString& text);

} // namespace ProductLinks

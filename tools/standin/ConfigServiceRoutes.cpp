/*
 * Builds the JSON, HTML and PNG answers that an uninstaller needs for its questions, product
 * offers, feedback and reports. The handlers keep nothing between calls, so they work in any
 * order, and each answer follows from the request and the options alone. PopoverConfig joins the
 * question categories with a product list whose icon and link addresses point back at the host the
 * caller used. Following those addresses leads to ProductIcon and ProductUrl, which read the
 * product number or the query back out of the request. Feedback and report bodies are checked for
 * being a JSON object and then dropped.
 */
#include "ConfigServiceRoutes.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtMath>

namespace ConfigServiceRoutes {

namespace {

using STResponse = CStandInServer::STResponse;
using STOptions = CStandInServer::STOptions;

// Sizes the name and colour tables and bounds the icon numbers that ProductIcon accepts. Raising
// it without new table rows still compiles, but the added products get null names and a colour of
// zero.
constexpr int kProductCount = 4;

// `status` is the HTTP status only. The "code" inside the body is separate, so a handler that
// wants both to say 404 passes it twice.
STResponse Json(const QJsonObject& object, int status = 200)
{
    STResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// Where the caller reached us, so the icons and links point back here.
QString Origin(const STRecordedRequest& request)
{
    // The Host value carries the port too, as in "localhost:8080", so the built addresses reach
    // the same listener. A '/' or '@' would change which part of the address counts as the host,
    // so such a value is replaced.
    QByteArray host = request.header("Host");
    if (host.isEmpty() || host.contains('/') || host.contains('@'))
        host = "127.0.0.1";
    return QStringLiteral("http://") + QString::fromLatin1(host);
}

// The text box flag goes out as the number 1 or 0, not as a JSON boolean, and "box_prompt" is
// present even when it is empty.
QJsonObject Question(const QString& text, bool textBox, const QString& prompt = QString())
{
    return {{QStringLiteral("question"), text},
            {QStringLiteral("enable_textbox"), textBox ? 1 : 0},
            {QStringLiteral("box_prompt"), prompt}};
}

QJsonArray Categories()
{
    const QJsonObject upgrade{
        {QStringLiteral("cate_num"), 1},
        {QStringLiteral("config"), QJsonArray{Question(QStringLiteral("I want a newer version"), false)}}};
    const QJsonObject buy{
        {QStringLiteral("cate_num"), 2},
        {QStringLiteral("config"), QJsonArray{Question(QStringLiteral("The price is too high"), false)}}};
    // The only category with several questions, and its last one is the only question that opens a
    // text box and so needs a prompt.
    const QJsonObject reasons{
        {QStringLiteral("cate_num"), 3},
        {QStringLiteral("config"), QJsonArray{Question(QStringLiteral("The covers do not sound as I hoped"), false),
                                              Question(QStringLiteral("I found another program"), false),
                                              Question(QStringLiteral("Other reasons"), true,
                                                       QStringLiteral("Please tell us more (optional)"))}}};
    return {upgrade, buy, reasons};
}

QJsonArray Products(const QString& origin)
{
    static const char* const names[kProductCount][2] = {
        {"Welbrix Voice Studio", "Record, clean and mix your vocals in minutes."},
        {"Welbrix Video Converter", "Convert videos between every common format."},
        {"Welbrix Music Tagger", "Name and tag your music library automatically."},
        {"Welbrix Screen Recorder", "Capture your screen with sound in one click."},
    };
    QJsonArray products;
    for (int i = 0; i < kProductCount; ++i) {
        // Product numbers start at 1 and tie the addresses together: i = 0 gives
        // "/producticon/1.png" and "/producturl?key=product1&pid=1". ProductIcon takes the one off
        // again.
        const QString n = QString::number(i + 1);
        products.append(
            QJsonObject{{QStringLiteral("product"), QString::fromLatin1(names[i][0])},
                        {QStringLiteral("brief"), QString::fromLatin1(names[i][1])},
                        {QStringLiteral("img"), origin + QStringLiteral("/producticon/") + n + QStringLiteral(".png")},
                        {QStringLiteral("link"),
                         origin + QStringLiteral("/producturl?key=product") + n + QStringLiteral("&pid=") + n}});
    }
    return products;
}

// A small round icon in one of four colours, drawn pixel by pixel (no GUI needed).
QByteArray IconPng(int index)
{
    static const QRgb colours[kProductCount] = {qRgb(0x20, 0x7C, 0xFB), qRgb(0x7B, 0x4D, 0xFF), qRgb(0x23, 0x54, 0xF6),
                                                qRgb(0x3E, 0xBA, 0xFA)};
    const int size = 96;
    QImage image(size, size, QImage::Format_ARGB32);
    // For 96 pixels this is 47.5, the point between pixels 47 and 48, which keeps the circle
    // symmetric.
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = qSqrt((x - centre) * (x - centre) + (y - centre) * (y - centre));
            QRgb pixel = qRgba(0, 0, 0, 0);
            // The white middle reaches to a distance below 16 and the colour to below 47; the
            // corners, about 67 away, stay transparent. Transparent pixels are written as well,
            // because a new QImage starts with undefined contents.
            if (d < size / 2.0 - 1)
                pixel = d < size / 6.0 ? qRgb(0xFF, 0xFF, 0xFF) : colours[index % kProductCount];
            image.setPixel(x, y, pixel);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The format is named in save() because a buffer has no file suffix to tell it from.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

STResponse PopoverConfig(const STRecordedRequest& request, const STOptions& options)
{
    using EMode = STOptions::EConfigMode;
    // This mode reports the failure twice, as the HTTP status and as "code" in the body.
    if (options.configMode == EMode::Failing)
        return Json({{QStringLiteral("code"), 500}, {QStringLiteral("msg"), QStringLiteral("service unavailable")}},
                    500);
    // An empty configuration still counts as a success: "code" is 1, the question list is empty
    // and there is no product key.
    if (options.configMode == EMode::Empty)
        return Json({{QStringLiteral("code"), 1},
                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("popover_config"), QJsonArray()}}}});
    QJsonObject data{{QStringLiteral("popover_config"), Categories()}};
    // Without products the key is left out altogether, not sent as an empty array.
    if (options.configMode != EMode::NoProducts)
        data.insert(QStringLiteral("recommended_product"), Products(Origin(request)));
    STResponse response = Json({{QStringLiteral("code"), 1},
                                {QStringLiteral("msg"), QStringLiteral("success")},
                                {QStringLiteral("data"), data}});
    // The slow answer has the same content as the normal one. The wait is only noted in the
    // response, so this handler itself returns at once.
    if (options.configMode == EMode::Slow)
        response.delayMs = kSlowMs;
    return response;
}

STResponse SubmitFeedback(const STRecordedRequest& request, const STOptions&)
{
    // Text that does not parse gives a null document, so an empty body, broken JSON and a
    // top-level array all end here with 400.
    if (!QJsonDocument::fromJson(request.body).isObject())
        return Json({{QStringLiteral("code"), 400}, {QStringLiteral("msg"), QStringLiteral("bad feedback")}}, 400);
    return Json({{QStringLiteral("code"), 1}, {QStringLiteral("msg"), QStringLiteral("success")}});
}

STResponse UninstallReport(const STRecordedRequest& request, const STOptions&)
{
    // The method is checked here, unlike in SubmitFeedback, so a GET gets 400 even with a valid
    // JSON object as its body.
    if (request.method != "POST" || !QJsonDocument::fromJson(request.body).isObject())
        return Json({{QStringLiteral("code"), 400}, {QStringLiteral("msg"), QStringLiteral("bad report")}}, 400);
    return Json({{QStringLiteral("code"), 1}, {QStringLiteral("msg"), QStringLiteral("success")}});
}

STResponse ProductUrl(const STRecordedRequest& request, const STOptions&)
{
    QString items;
    // The pairs are decoded first and escaped afterwards: "%3Cb%3E" becomes "<b>" and then
    // "&lt;b&gt;", so the page shows it as text. Escaping before decoding would let it through as
    // markup.
    const auto pairs = request.query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : pairs)
        items += QStringLiteral("<li>") + item.first.toHtmlEscaped() + QStringLiteral(" = ")
                 + item.second.toHtmlEscaped() + QStringLiteral("</li>");
    STResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = QStringLiteral("<!DOCTYPE html><html><head><title>Welbrix</title></head><body>"
                                   "<h1>Welbrix product page</h1><p>The stand-in's page for this link:</p><ul>%1</ul>"
                                   "</body></html>")
                        .arg(items)
                        .toUtf8();
    return response;
}

STResponse ProductIcon(const STRecordedRequest& request, const STOptions&)
{
    // Only the last path section counts: "/producticon/3.png" gives "3.png", then "3", and so
    // IconPng(2). Without the ".png" ending `ok` stays false and the answer is 404.
    const QString name = request.path.section(QLatin1Char('/'), -1);
    bool ok = false;
    const int n = name.endsWith(QLatin1String(".png")) ? name.chopped(4).toInt(&ok) : 0;
    if (!ok || n < 1 || n > kProductCount)
        return Json({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), QStringLiteral("not found")}}, 404);
    STResponse response;
    response.contentType = "image/png";
    response.body = IconPng(n - 1);
    return response;
}

STResponse Collect(const STRecordedRequest&, const STOptions&)
{
    // A 204 answer has no body, so the default content type is cleared as well.
    STResponse response;
    response.status = 204;
    response.contentType.clear();
    return response;
}

} // namespace ConfigServiceRoutes

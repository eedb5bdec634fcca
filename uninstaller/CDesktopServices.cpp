#include "CDesktopServices.h"

#include "CSingleton.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrlQuery>

CDesktopServices::CDesktopServices(QObject* parent)
    : QObject(parent)
{}

CDesktopServices* CDesktopServices::GetInstance()
{
    return CSingleton<CDesktopServices>::Instance();
}

void CDesktopServices::SetChannel(const QString& channel)
{
    if (!channel.isEmpty())
        m_channel = channel;
}

void CDesktopServices::SetLanguage(const QString& language)
{
    m_language = language.toLower();
}

void CDesktopServices::RegisterUrlHandler()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    if (!m_registered && QCoreApplication::instance()) {
        // This object outlives the application; the handler table must not point at it then.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &CDesktopServices::UnregisterUrlHandler);
    }
    m_registered = true;
}

void CDesktopServices::UnregisterUrlHandler()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_registered = false;
}

void CDesktopServices::SetOpener(TOpener opener)
{
    m_opener = std::move(opener);
}

QUrl CDesktopServices::DecorateUrl(const QUrl& url) const
{
    QUrl copy = url;
    if (!copy.hasQuery() || !copy.toString().contains(QLatin1String("key=")))
        return copy;
    QUrlQuery query(copy);
    // Encoded here, so a "&" or "=" in a value cannot add items of its own.
    auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    query.addQueryItem(QStringLiteral("lang"), encoded(m_language));
    if (!m_channel.isEmpty())
        query.addQueryItem(QStringLiteral("custom"), encoded(m_channel));
    copy.setQuery(query);
    return copy;
}

void CDesktopServices::openUrl(QUrl url)
{
    // Called back from our own opener (the handler table sends it here once more): open as is.
    const QUrl target = m_opening ? url : DecorateUrl(url);
    const bool wasOpening = m_opening;
    m_opening = true;
    if (m_opener)
        m_opener(target);
    else
        QDesktopServices::openUrl(target);
    m_opening = wasOpening;
}

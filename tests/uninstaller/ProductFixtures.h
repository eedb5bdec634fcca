#pragma once

// What the product recommendation tests share: a set-up that keeps the shared manager's disk
// cache in the test's tree, icon bodies, a recorder for every opened address and renders.

#include "CConfigMgr.h"
#include "CHttpRequestMgr.h"
#include "CLanguageManager.h"
#include "ResPaths.h"
#include "TestPaths.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QObject>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <QtTest>

namespace ProductFixtures {

// A PNG of one colour with a darker frame, so a render shows where it went.
inline QByteArray Png(const QColor& colour, const QSize& size = QSize(40, 40))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(colour.darker(160));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString RenderDir()
{
    return QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/uninstaller")).absolutePath();
}

inline bool Render(QWidget* widget, const QString& name)
{
    QDir().mkpath(RenderDir());
    const QString path = RenderDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = widget->grab().save(path);
    qInfo() << "render:" << path;
    return ok;
}

// The program's set-up as far as the products need it: temporary folder (for the shared
// manager's disk cache) inside `dir`, the built-in style sheet, English texts.
inline void SetUpProgram(const QString& dir)
{
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/tmp")));
    qputenv("TMPDIR", QFile::encodeName(dir + QStringLiteral("/tmp")));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/install/language")));
    QFile language(dir + QStringLiteral("/install/language/language"));
    QVERIFY(language.open(QIODevice::WriteOnly));
    QCOMPARE(language.write("English"), qint64(7));
    language.close();
    CLanguageManager::GetInstance().LoadLanguage(dir + QStringLiteral("/install"), QLocale::c());
    QCOMPARE(CLanguageManager::GetInstance().GetLanguage(), QStringLiteral("English"));

    QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QNetworkAccessManager* manager = CHttpRequestMgr::GetInstance().GetNetworkManager();
    QVERIFY(manager);
    QVERIFY(qobject_cast<QNetworkDiskCache*>(manager->cache()));
}

} // namespace ProductFixtures

// Takes every address handed to the desktop opener for the schemes it is registered for.
class CUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl& url) { urls << url; }
};

/*
 * Sets up the process-wide signal hub and provides free helpers that centre a widget and keep
 * track of application fonts. The hub's constructor moves it to the application's thread, then
 * stores the product id. The font helpers pair QFontDatabase calls with one static map from font
 * id to path.
 */
#include "CGlobalValue.h"

#include "CSingleton.h"
#include "WidgetPlacement.h"
#include "ZQApplicationInfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaType>
#include <QPixmap>
#include <QScreen>
#include <QSharedPointer>
#include <QThread>
#include <QWidget>

CGlobalValue* CGlobalValue::GetInstance()
{
    return CSingleton<CGlobalValue>::Instance();
}

CGlobalValue::CGlobalValue()
    : QObject(nullptr)
{
    // Signals to the GUI thread's objects need the hub to live there, whichever thread asks first.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    // A queued connection copies its arguments through the meta-type system, so this pointer type
    // must be registered before a signal can carry it between threads.
    qRegisterMetaType<QSharedPointer<QPixmap>>("QSharedPointer<QPixmap>");
    m_strPID = ZQApplicationInfo::GetPID();
}

CGlobalValue::~CGlobalValue() = default;

void CentreWidget(QWidget* parent, QWidget* widget)
{
    if (!widget)
        return;
    widget->show();
    QThread::msleep(10);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint point = WidgetPlacement::CentredPoint(
        parent ? parent->pos() : QPoint(0, 0), parent ? parent->size() : area.size(), widget->size(), area.size());
    qDebug().noquote() << "CentreWidget:" << point;
    widget->move(point);
}

namespace {

QMap<int, QString>& FontRegistry()
{
    static QMap<int, QString> registry;
    return registry;
}

} // namespace

int AddApplicationFont(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    // Failed loads share the key -1, so the map keeps only the path of the latest failure.
    FontRegistry().insert(id, path);
    return id;
}

bool RemoveApplicationFont(int id)
{
    const bool removed = QFontDatabase::removeApplicationFont(id);
    if (removed)
        FontRegistry().remove(id);
    return removed;
}

bool RemoveAllApplicationFonts()
{
    FontRegistry().clear();
    return QFontDatabase::removeAllApplicationFonts();
}

QMap<int, QString> GetApplicationFonts()
{
    // The caller gets a copy, which later additions and removals do not change.
    return FontRegistry();
}

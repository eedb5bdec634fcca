#pragma once

#include "TempAppFolder.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace WidgetTestSkin {

// Dresses the application as the program does: the framework's skin at skinDir with these
// sheets (the framework's dialog sheet unless told), over the product's dark palette.
inline void Apply(const QString& skinDir, const QStringList& sheets = {QStringLiteral("ZQUIFramework.qss")})
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1B, 0x1B, 0x24));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x26, 0x26, 0x3A));
    palette.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(palette);

    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->InitSkin(false, skinDir);
    for (const QString& sheet : sheets) {
        if (!info->GetQssNames().contains(sheet))
            info->addQss(sheet, true);
    }
    info->InitSkin(true, skinDir);
}

// Copies the program's skin into the temporary installation `app` ("app/skin") and dresses the
// application with it before anything asks for it; false when the folder or the copy failed.
inline bool CopyAndApply(CTempAppFolder& app, const QStringList& sheets = {QStringLiteral("ZQUIFramework.qss")})
{
    if (!app.isValid() || !app.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")))
        return false;
    Apply(app.path(QStringLiteral("app/skin")), sheets);
    return true;
}

// Where the tests leave their pictures for a person to look at: beside the build's output
// folder, never inside it.
inline QString RenderDir(const QString& folder = QStringLiteral("commonwidgets"))
{
    const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/") + folder).absolutePath();
    QDir().mkpath(dir);
    return dir;
}

// Shows `widget`, waits until it is on screen and saves a grab of it as `file` in RenderDir();
// the grab, or a null image when the widget did not show or the picture was not saved.
inline QImage ShowAndRender(QWidget& widget, const QString& file)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return QImage();
    const QImage image = widget.grab().toImage();
    const QString path = RenderDir() + QLatin1Char('/') + file;
    if (!image.save(path))
        return QImage();
    qInfo("rendered %s", qPrintable(path));
    return image;
}

// The body colour of the product's dialogs.
inline QColor Panel()
{
    return QColor(0x26, 0x26, 0x3A);
}

// The accent of filled buttons and pictures: strong blue with some red, little green.
inline bool IsViolet(const QColor& c)
{
    return c.blue() > 180 && c.red() > 40 && c.red() < 170 && c.green() < 150;
}

// Text as drawn on the dark panel or on a violet button: white or light grey. Neither the
// panel, the title bar's gradient nor the violet accent pass.
inline bool IsInk(const QColor& c)
{
    return qMin(qMin(c.red(), c.green()), c.blue()) > 140;
}

// Where widget lies in a grab of top.
inline QRect AreaIn(const QWidget* top, const QWidget* widget)
{
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()).intersected(QRect(QPoint(0, 0), top->size()));
}

// How many pixels of area pass the test.
template <typename Test>
int CountPixels(const QImage& image, const QRect& area, Test test)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

inline int InkPixels(const QImage& image, const QRect& area)
{
    return CountPixels(image, area, [](const QColor& c) { return IsInk(c); });
}

} // namespace WidgetTestSkin

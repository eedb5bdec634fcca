#pragma once

#include "TestPaths.h"
#include "ZQApplicationInfo.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QPalette>
#include <QString>

namespace WidgetTestSkin {

// Dresses the application as the program does: the framework's skin at skinDir with its
// dialog sheet, over the product's dark palette.
inline void Apply(const QString& skinDir)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1B, 0x1B, 0x24));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x26, 0x26, 0x3A));
    palette.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(palette);

    ZQApplicationInfo* info = ZQApplicationInfo::GetInstance();
    info->InitSkin(false, skinDir);
    if (!info->GetQssNames().contains(QStringLiteral("ZQUIFramework.qss")))
        info->addQss(QStringLiteral("ZQUIFramework.qss"), true);
    info->InitSkin(true, skinDir);
}

// Where the tests leave their pictures for a person to look at: beside the build's output
// folder, never inside it.
inline QString RenderDir()
{
    const QString dir = QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/commonwidgets")).absolutePath();
    QDir().mkpath(dir);
    return dir;
}

} // namespace WidgetTestSkin

#pragma once

#include "CDataBuriedPointManager.h"
#include "TestPaths.h"
#include "ZQApplicationInfo.h"
#include "../widgets/WidgetTestSkin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace PagesTest {

// Dresses the application as the program does: the framework's and the pages' sheets.
inline void ApplySkin(const QString& skinDir)
{
    WidgetTestSkin::Apply(skinDir, {QStringLiteral("ZQUIFramework.qss"), QStringLiteral("PageWidgets.qss")});
}

// Where the pages' pictures are left for a person to look at, beside the build's output folder.
inline QString RenderDir()
{
    return WidgetTestSkin::RenderDir(QStringLiteral("pages"));
}

using WidgetTestSkin::CountPixels;

// Records the analytics texts instead of sending them.
class CAnalyticsRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { events += texts; }
    void SendTag(const QList<QString>& texts) override { events += texts; }
    QStringList events;
};

// Answers every modal box that opens with its OK button (else closes it) and keeps the texts
// of its labels, so a test sees which messages came, and an unexpected box cannot hang it.
class CBoxWatch : public QObject
{
public:
    CBoxWatch()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box == m_pLast)
                return;
            m_pLast = box;
            QStringList texts;
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    texts << label->text();
            }
            messages << texts.join(QLatin1Char('\n'));
            // Answered from the box's own loop, after this poll returns.
            QTimer::singleShot(0, box, [box] {
                if (auto* ok = box->findChild<QAbstractButton*>(QStringLiteral("pushbtn_ok")); ok && ok->isVisible())
                    ok->click();
                else
                    box->close();
            });
        });
        m_poll.start(20);
    }
    QStringList messages;

private:
    QTimer m_poll;
    QPointer<QWidget> m_pLast;
};

} // namespace PagesTest

// The voice grid's log lines for its preview player: each names the grid's own handler.
#include "CFakePreviewPlayer.h"
#include "CSoundEffectView.h"
#include "LogFormat.h"
#include "TempAppFolder.h"

#include <QFile>
#include <QtTest>

class TestVoiceGridLog : public QObject
{
    Q_OBJECT

private slots:
    void playerStateNamesItsHandler()
    {
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/ExeInfoCfg.ini"),
                                      QStringLiteral("app/ExeInfoCfg.ini")));
        QVERIFY(folder.copyFromSource(QStringLiteral("resources/bin/skin"), QStringLiteral("app/skin")));
        LogInit(L"grid.log", folder.path(QStringLiteral("log")).toStdWString().c_str());
        CFakePreviewPlayer* player = nullptr;
        const auto players = [&player](QObject* parent) {
            player = new CFakePreviewPlayer(parent);
            return player;
        };
        {
            CSoundEffectView view(nullptr, players);
            QVERIFY(player);
            player->SetState(QMediaPlayer::PlayingState);
            player->SetState(QMediaPlayer::StoppedState);
        }
        QFile log(LogFilePath());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(LogFilePath()));
        const QString text = QString::fromUtf8(log.readAll());
        QCOMPARE(text.count(QStringLiteral("CSoundEffectView::SlotStateChanged:1")), 1);
        QCOMPARE(text.count(QStringLiteral("CSoundEffectView::SlotStateChanged:0")), 1);
        QVERIFY2(!text.contains(QStringLiteral("operator")), qPrintable(text));
    }
};

QTEST_MAIN(TestVoiceGridLog)
#include "tst_voicegrid_log.moc"

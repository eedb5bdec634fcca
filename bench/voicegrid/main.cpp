// bench_voicegrid: how long the voice grid takes per frame with 2,000 voices whose portraits
// are loaded, at the AI-cover page's size, in two cases:
//   scroll  top to bottom and back, one row per frame, each frame repainted synchronously;
//   type    a voice's name typed letter by letter into the search, then erased, each letter
//           filtering the grid and repainting it synchronously.
// The peer is a plain icon-mode QListView over a QStandardItemModel behind a
// QSortFilterProxyModel, with the same names and portrait icons at the same item size. The
// two run alternately, round after round, in this one process; the figures are the median and
// the 95th percentile of the frame times, and their ratios (grid / plain view). A third line
// shows the grid with its per-card portrait keeping switched off, to show what that buys.
// Runs offscreen; reads no configuration of the user's and sends nothing anywhere.
#include "CPreviewPlayer.h"
#include "CSoundEffectDelegate.h"
#include "CSoundEffectListView.h"
#include "CSoundEffectView.h"
#include "STSoundEffectCardInfo.h"
#include "STSoundEffectInfo.h"
#include "platform/AppDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kVoices = 2000;
constexpr int kRounds = 9;
constexpr int kGridWidth = 788; // the page's grid: five cards a row
constexpr int kGridHeight = 520;
constexpr int kCardWidth = CSoundEffectDelegate::kCardWidth;
constexpr int kCardHeight = CSoundEffectDelegate::kCardHeight;
const QString kTyped = QStringLiteral("Voice 1234");

QImage Portrait(int i)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 110));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QRect(88, 50, 80, 80));
    painter.drawEllipse(QRect(48, 150, 160, 140));
    return image;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// One view under test: how to scroll it to a pixel offset, how to search it, and its viewport.
struct STSubject
{
    const char* name;
    QWidget* top;
    QAbstractItemView* list;
    std::function<void(const QString&)> search;
};

double TimeFrame(QAbstractItemView* list, const std::function<void()>& change)
{
    QElapsedTimer timer;
    timer.start();
    change();
    list->viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

void ScrollCase(const STSubject& subject, std::vector<double>& frames)
{
    QScrollBar* bar = subject.list->verticalScrollBar();
    subject.search(QString());
    bar->setValue(0);
    const int rows = (bar->maximum() + kCardHeight - 1) / kCardHeight;
    for (int row = 1; row <= rows; ++row)
        frames.push_back(TimeFrame(subject.list, [&] { bar->setValue(qMin(bar->maximum(), row * kCardHeight)); }));
    for (int row = rows - 1; row >= 0; --row)
        frames.push_back(TimeFrame(subject.list, [&] { bar->setValue(row * kCardHeight); }));
}

void TypeCase(const STSubject& subject, std::vector<double>& frames)
{
    subject.list->verticalScrollBar()->setValue(0);
    for (int n = 1; n <= kTyped.size(); ++n)
        frames.push_back(TimeFrame(subject.list, [&] { subject.search(kTyped.left(n)); }));
    for (int n = kTyped.size() - 1; n >= 0; --n)
        frames.push_back(TimeFrame(subject.list, [&] { subject.search(kTyped.left(n)); }));
}

void CopyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            CopyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_voicegrid: no scratch folder\n");
        return 1;
    }
    // Nothing of the user's is read or written, and no request leaves the machine.
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toUtf8());
    for (const char* variable : {"CANTORA_AI_ORIGIN", "CANTORA_ANALYTICS_ORIGIN", "CANTORA_IPINFO_ORIGIN"})
        qputenv(variable, "http://127.0.0.1:9");
    const QString appDir = scratch.filePath(QStringLiteral("app"));
    CopyTree(QStringLiteral(CANTORA_SOURCE_DIR "/resources/bin/skin"), appDir + QStringLiteral("/skin"));
    QFile::copy(QStringLiteral(CANTORA_SOURCE_DIR "/resources/bin/ExeInfoCfg.ini"),
                appDir + QStringLiteral("/ExeInfoCfg.ini"));
    Platform::SetExecutableDirOverride(appDir);

    QApplication app(argc, argv);

    auto category = QSharedPointer<STSoundEffectInfo>::create();
    category->name = QStringLiteral("All");
    QStandardItemModel plainModel;
    for (int i = 0; i < kVoices; ++i) {
        auto card = QSharedPointer<STSoundEffectCardInfo>::create();
        card->id = 1000 + i;
        card->name = QStringLiteral("Voice %1").arg(i + 1);
        card->nativeName = card->name;
        card->names.insert(QStringLiteral("English"), QStringLiteral("Singer number %1").arg(i + 1));
        card->labelFlag = i % 3 == 0   ? QStringLiteral("Vip")
                          : i % 3 == 1 ? QStringLiteral("Free")
                                       : QStringLiteral("Null");
        card->isNew = i % 17 == 0;
        card->favourite = i % 11 == 0;
        // As a fetched portrait is held: at the size the card draws it (the plain view gets
        // the whole picture, as a QListView would be given it).
        const QImage portrait = Portrait(i);
        card->image = STSoundEffectCardInfo::KeepPortrait(portrait);
        category->cards.append(card);
        auto* item = new QStandardItem(QIcon(QPixmap::fromImage(portrait)), card->name);
        item->setEditable(false);
        plainModel.appendRow(item);
    }

    // The voice grid, as the page shows it.
    // The grids play nothing here.
    const CSoundEffectView::PlayerFactory noPlayer = [](QObject*) -> CPreviewPlayer* { return nullptr; };
    CSoundEffectView grid(nullptr, noPlayer);
    grid.resize(kGridWidth, kGridHeight);
    grid.SetData(category);
    grid.show();
    grid.GetListView()->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    // The same grid without its kept portraits.
    CSoundEffectView gridUncached(nullptr, noPlayer);
    gridUncached.resize(kGridWidth, kGridHeight);
    gridUncached.SetData(category);
    gridUncached.GetDelegate()->SetPortraitCacheBytes(0);
    gridUncached.show();
    gridUncached.GetListView()->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    // The plain peer.
    QSortFilterProxyModel plainProxy;
    plainProxy.setSourceModel(&plainModel);
    plainProxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView plain;
    plain.setModel(&plainProxy);
    plain.setViewMode(QListView::IconMode);
    plain.setResizeMode(QListView::Adjust);
    plain.setMovement(QListView::Static);
    plain.setUniformItemSizes(true);
    plain.setIconSize(QSize(kCardWidth - 12, 120));
    plain.setGridSize(QSize(kCardWidth, kCardHeight));
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain.setSelectionMode(QAbstractItemView::SingleSelection);
    plain.resize(kGridWidth, kGridHeight);
    plain.show();
    QApplication::processEvents();

    const std::vector<STSubject> subjects{
        {"voice grid", &grid, grid.GetListView(), [&](const QString& text) { grid.SetFilter(text); }},
        {"plain QListView", &plain, &plain, [&](const QString& text) { plainProxy.setFilterFixedString(text); }},
        {"voice grid, portraits not kept", &gridUncached, gridUncached.GetListView(),
         [&](const QString& text) { gridUncached.SetFilter(text); }},
    };
    std::map<std::pair<int, int>, std::vector<double>> frames; // (case, subject) -> ms
    const char* const cases[] = {"scroll", "type"};
    for (int round = 0; round < kRounds; ++round) {
        for (int c = 0; c < 2; ++c) {
            // Alternate the order each round, so neither side always runs warm.
            for (int k = 0; k < int(subjects.size()); ++k) {
                const int s = round % 2 == 0 ? k : int(subjects.size()) - 1 - k;
                std::vector<double>& out = frames[{c, s}];
                if (c == 0)
                    ScrollCase(subjects[size_t(s)], out);
                else
                    TypeCase(subjects[size_t(s)], out);
                QApplication::processEvents();
            }
        }
    }

    std::printf("bench_voicegrid: %d voices with portraits, grid %dx%d, cards %dx%d, %d rounds alternated\n", kVoices,
                kGridWidth, kGridHeight, kCardWidth, kCardHeight, kRounds);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double>& peer = frames[{c, 1}];
        const double peerMedian = Percentile(peer, 0.5);
        const double peerP95 = Percentile(peer, 0.95);
        for (int s = 0; s < int(subjects.size()); ++s) {
            const std::vector<double>& mine = frames[{c, s}];
            const double median = Percentile(mine, 0.5);
            const double p95 = Percentile(mine, 0.95);
            std::printf("  %-6s %-32s frames %5zu  median %7.3f ms  p95 %7.3f ms  ratio median %5.2f  p95 %5.2f\n",
                        cases[c], subjects[size_t(s)].name, mine.size(), median, p95,
                        peerMedian > 0 ? median / peerMedian : 0.0, peerP95 > 0 ? p95 / peerP95 : 0.0);
        }
    }
    std::printf("target: the voice grid's medians within 2x of the plain QListView's\n");
    return 0;
}

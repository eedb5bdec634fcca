// The product list view: where its text breaks (tokens and wrapped lines), its rows and their
// icons, clicks, arrow keys, the colours fixed at the first paint, and a render.
#include "CBoundedRequest.h"
#include "COtherAppListView.h"
#include "COtherAppListViewDelegate.h"
#include "COtherAppListViewModel.h"
#include "ProductFixtures.h"
#include "TestHttpServer.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Upper bound for the polled waits below. They return as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int kWaitMs = 20000;

STRecommendProduct Product(const QString& name, const QString& img = QString(), const QString& brief = QString())
{
    STRecommendProduct product;
    product.product = name;
    product.brief = brief.isNull() ? QStringLiteral("About ") + name : brief;
    product.img = img;
    product.link = QStringLiteral("https://127.0.0.1/") + name;
    return product;
}

// Takes the keys that its children leave to it.
class CKeyParent : public QWidget
{
public:
    // Key codes in order of arrival.
    QList<int> keys;

protected:
    // Qt hands a key press to the parent widget when the focused child ignores it. This handler
    // leaves the event accepted, so it travels no further up.
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// One cell painted by the delegate on white, hovered or not.
QImage PaintCell(COtherAppListView& view, int row, bool hovered)
{
    // The size is one whole cell, painted at the origin, so cell coordinates and image pixels are
    // the same in the checks.
    QImage image(138, 130, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White also makes any spot that the delegate leaves
    // alone recognisable.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // Takes font and palette from the view. It also writes rect and state, so both have to be set
    // after this call, or the view's own size and state would be painted with.
    option.initFrom(&view);
    option.rect = QRect(0, 0, 138, 130);
    option.state = QStyle::State_Enabled;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    // Calls the delegate directly, so the view need not be shown and no real mouse position plays
    // a part.
    view.Delegate()->paint(&painter, option, view.Model()->index(row, 0));
    painter.end();
    return image;
}

} // namespace

// Lets QtTest carry an STResponse in a data column, as icons_data() does. It has to stand at
// global scope and before the first use of the type as a column.
Q_DECLARE_METATYPE(STResponse)

class TestUninstallerListView : public QObject
{
    Q_OBJECT

private:
    // Holds what SetUpProgram() lays down and the icon.png that icons() writes for its local
    // address.
    QTemporaryDir m_dir;
    // One server for all tests; cleanup() empties its routes and its request log.
    CTestHttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Needs a valid directory, which is why the line above comes first.
        ProductFixtures::SetUpProgram(m_dir.path());
        QVERIFY(m_server.start());
    }

    void cleanupTestCase()
    {
        m_dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "kept" << m_dir.path();
    }

    // Runs after each test function and each data row, so a request count starts from zero and a
    // route set for one row does not answer the next.
    void cleanup()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    // Runs first of everything that paints: the colours are taken once per process.
    void fixedColours()
    {
        COtherAppListView view;
        // Read by property name, the same way a style sheet reaches them through qproperty-, and
        // before any sheet is set, so these are the built-in defaults.
        QCOMPARE(view.property("itemHoverColor").value<QColor>(), QColor(QStringLiteral("#F2F5FC")));
        QCOMPARE(view.property("itemAppNameTextColor").value<QColor>(), QColor(QStringLiteral("#333333")));
        QCOMPARE(view.property("itemDetailsTextColor").value<QColor>(), QColor(QStringLiteral("#999999")));
        view.SetProducts({Product(QStringLiteral("P"))});

        // The details text ends at y 106 (70 + 36) and the tile at y 120, so y 112 shows pure
        // background.
        const QPoint blank(60, 112); // in the tile, below every text
        QCOMPARE(PaintCell(view, 0, false).pixelColor(blank), QColor(Qt::white));
        QCOMPARE(PaintCell(view, 0, true).pixelColor(blank), QColor(QStringLiteral("#F2F5FC")));
        // x 130 is past the tile's width of 122 but still inside the cell's 138: hovering colours
        // the tile, not the gap beside it.
        QCOMPARE(PaintCell(view, 0, true).pixelColor(QPoint(130, 60)), QColor(Qt::white)); // beside the tile

        // A style sheet sets the properties, but the painting keeps the first colours.
        view.setStyleSheet(QStringLiteral("COtherAppListView { qproperty-itemHoverColor: #FF0000; }"));
        // A widget takes its qproperty- values when it is polished, which usually happens on
        // showing. This view is not shown, so it has to be forced.
        view.ensurePolished();
        QCOMPARE(view.itemHoverColor(), QColor(QStringLiteral("#FF0000")));
        QCOMPARE(PaintCell(view, 0, true).pixelColor(blank), QColor(QStringLiteral("#F2F5FC")));
        COtherAppListView other;
        // A second view with its own colour still paints with the first one: the colours are kept
        // for the process, not for a view. A test that painted earlier with other colours would
        // change what is seen here.
        other.setItemHoverColor(Qt::green);
        other.SetProducts({Product(QStringLiteral("Q"))});
        QCOMPARE(PaintCell(other, 0, true).pixelColor(blank), QColor(QStringLiteral("#F2F5FC")));
    }

    void setUp()
    {
        COtherAppListView view;
        QCOMPARE(view.viewMode(), QListView::IconMode);
        QCOMPARE(view.resizeMode(), QListView::Adjust);
        QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!view.dragEnabled());
        QVERIFY(!view.dragDropOverwriteMode());
        // Without tracking, mouse moves arrive only while a button is held, and hovering needs
        // them without one.
        QVERIFY(view.hasMouseTracking());
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view.flow(), QListView::LeftToRight);
        QCOMPARE(view.spacing(), 0);
        QCOMPARE(view.model(), view.Model());
        QCOMPARE(view.itemDelegate(), view.Delegate());
        // Model and delegate are children of the view and are deleted with it; nothing else may
        // delete them.
        QCOMPARE(view.Model()->parent(), &view);
        QCOMPARE(view.Delegate()->parent(), &view);
        // An empty option and an invalid index are enough: the size of a cell depends on neither
        // the row nor the style.
        QCOMPARE(view.Delegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(138, 130));
        QCOMPARE(view.Delegate()->CellRect(), QRect(0, 0, 138, 130));
        // The tile leaves 16 pixels on the right and 10 below within its cell. That is the gap
        // between products, so the view's own spacing is 0.
        QCOMPARE(view.Delegate()->TileRect(), QRect(0, 0, 122, 120));
        QCOMPARE(view.Delegate()->LogoRect(), QRect(0, 0, 122, 40));
        // The name starts 8 pixels below the logo (40 + 8 = 48) and ends at 66; the details start
        // 4 pixels further down, at 70.
        QCOMPARE(view.Delegate()->NameRect(), QRect(0, 48, 122, 18));
        QCOMPARE(view.Delegate()->DetailsRect(), QRect(0, 70, 122, 36));
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        // A separator is a token of its own and nothing is dropped: joining the tokens of any row
        // here gives its text back.
        QTest::newRow("two words") << "Hello world" << QStringList{"Hello", " ", "world"};
        QTest::newRow("one word") << "word" << QStringList{"word"};
        // Each ideograph stands alone, so a line may break between any two of them without a
        // space.
        QTest::newRow("ideographs") << QString::fromUtf8(
            "视频转") << QStringList{QString::fromUtf8("视"), QString::fromUtf8("频"), QString::fromUtf8("转")};
        QTest::newRow("line feed") << "a\nb" << QStringList{"a", "\n", "b"};
        QTest::newRow("empty") << "" << QStringList();
        // Neighbouring spaces are not merged, so their width still counts when lines are filled.
        QTest::newRow("two spaces") << "a  b" << QStringList{"a", " ", " ", "b"};
        QTest::newRow("trailing space") << "ab " << QStringList{"ab", " "};
        QTest::newRow("leading line feed") << "\nab" << QStringList{"\n", "ab"};
        QTest::newRow("mixed") << QString::fromUtf8("ab漢字cd")
                               << QStringList{"ab", QString::fromUtf8("漢"), QString::fromUtf8("字"), "cd"};
        QTest::newRow("hangul") << QString::fromUtf8("한국")
                                << QStringList{QString::fromUtf8("한"), QString::fromUtf8("국")};
        QTest::newRow("kana") << QString::fromUtf8("カナ")
                              << QStringList{QString::fromUtf8("カ"), QString::fromUtf8("ナ")};
        // The two UTF-16 halves of this character lie above 0xD7FF, where the Hangul range ends.
        // Neither counts as a break, so the pair cannot be torn apart into two lines.
        QTest::newRow("surrogate pair stays in its word")
            << QString::fromUtf8("x\xF0\x9F\x98\x80y z")
            << QStringList{QString::fromUtf8("x\xF0\x9F\x98\x80y"), " ", "z"};
        QTest::newRow("tab is no break") << "a\tb" << QStringList{"a\tb"};
        // 0x07FF and 0x9FA6 belong to none of the three ranges, but their neighbours here do, so
        // they come out as single tokens as well. ranges() checks the exact limits.
        QTest::newRow("edges of the ranges")
            << QString(QChar(0x07FF)) + QChar(0x0800) + QChar(0x9FA5) + QChar(0x9FA6) + QChar(0xD7FF) + QChar(0xAC00)
            << QStringList{QString(QChar(0x07FF)), QString(QChar(0x0800)), QString(QChar(0x9FA5)),
                           QString(QChar(0x9FA6)), QString(QChar(0xD7FF)), QString(QChar(0xAC00))};
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QCOMPARE(SplitWrapTokens(text), tokens);
    }

    void ranges()
    {
        // Both ends of the range are included; the characters just outside are not.
        QVERIFY(IsCjkChar(QChar(0x4E00)) && IsCjkChar(QChar(0x9FA5)));
        QVERIFY(!IsCjkChar(QChar(0x4DFF)) && !IsCjkChar(QChar(0x9FA6)));
        // This range ends at 0x4E00, where the CJK one begins, so that one character belongs to
        // both.
        QVERIFY(IsAsianScriptChar(QChar(0x0800)) && IsAsianScriptChar(QChar(0x4E00)));
        QVERIFY(!IsAsianScriptChar(QChar(0x07FF)) && !IsAsianScriptChar(QChar(0x4E01)));
        // 0xD800 is the first surrogate and has to stay outside, or the surrogate row of
        // tokens_data() would split.
        QVERIFY(IsHangulChar(QChar(0xAC00)) && IsHangulChar(QChar(0xD7FF)));
        QVERIFY(!IsHangulChar(QChar(0xABFF)) && !IsHangulChar(QChar(0xD800)));
    }

    void wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widthOf"); // the width is this text's advance
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        // The line count is a maximum: text that fits gives one line, with no empty second one.
        QTest::newRow("fits") << "alpha beta"
                              << "alpha beta gamma" << 2 << QStringList{"alpha beta"};
        // The width has room for the blank after "beta", so the blank stays at the end of the
        // first line.
        QTest::newRow("longer") << "alpha beta gamma delta"
                                << "alpha beta " << 2 << QStringList{"alpha beta ", "gamma delta"};
        // Here the blank no longer fits and opens the rest instead. It is not trimmed, so the
        // lines together still hold the whole text.
        QTest::newRow("rest keeps its blank") << "alpha beta gamma delta"
                                              << "alpha beta" << 2 << QStringList{"alpha beta", " gamma delta"};
        // The line feed closes an empty first line and is itself in neither line.
        QTest::newRow("leading line feed") << "\nalpha beta"
                                           << "alpha beta gamma" << 2 << QStringList{"", "alpha beta"};
        // The last permitted line takes all that is left without looking at it, so the second line
        // feed stays inside "b\nc".
        QTest::newRow("line feed inside the rest") << "a\nb\nc"
                                                   << "a b c" << 2 << QStringList{"a", "b\nc"};
        // A token wider than the line is not cut, and no empty line is put before it.
        QTest::newRow("one word too wide") << "Supercalifragilistic word"
                                           << "Super" << 2 << QStringList{"Supercalifragilistic", " word"};
        // With one line the first is also the last, so it takes the whole text whatever the width.
        QTest::newRow("one line asked") << "alpha beta gamma"
                                        << "a" << 1 << QStringList{"alpha beta gamma"};
        // Zero behaves as one: the text is still returned.
        QTest::newRow("no line asked") << "alpha"
                                       << "a" << 0 << QStringList{"alpha"};
        QTest::newRow("empty") << ""
                               << "alpha" << 2 << QStringList();
        QTest::newRow("ideographs break anywhere")
            << QString::fromUtf8("视频转换器") << QString::fromUtf8("视频") << 2
            << QStringList{QString::fromUtf8("视频"), QString::fromUtf8("转换器")};
        // The first two lines are filled by width; the third takes "ab ab" although it is wider
        // than the limit.
        QTest::newRow("three lines") << "ab ab ab ab"
                                     << "ab " << 3 << QStringList{"ab ", "ab ", "ab ab"};
    }
    void wrap()
    {
        QFETCH(QString, text);
        QFETCH(QString, widthOf);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        QFont font;
        font.setPixelSize(10);
        // Measured with the same font that is passed on, instead of a fixed number, so the
        // expected breaks hold whichever font the machine supplies.
        const int width = QFontMetrics(font).horizontalAdvance(widthOf);
        QCOMPARE(WrapTextLines(text, font, width, maxLines), lines);
    }

    void rows()
    {
        const QString icon = m_server.origin() + QStringLiteral("/icons/row.png");
        // The route has to exist before SetProducts(), which leads to the request.
        m_server.setRoute("GET", "/icons/row.png", STResponse::Ok(ProductFixtures::Png(Qt::red), "image/png"));
        COtherAppListView view;
        view.SetProducts({Product(QStringLiteral("One"), icon), Product(QStringLiteral("Two"))});
        view.SetProducts({Product(QStringLiteral("Three"))}); // appended
        COtherAppListViewModel* model = view.Model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 1);
        const QModelIndex first = model->index(0, 0);
        // The rows are read by role number: 257 gives the name, 258 the icon's bytes, 259 the
        // brief and 260 the link. The tooltip repeats the name.
        QCOMPARE(first.data(257).toString(), QStringLiteral("One"));
        QCOMPARE(first.data(Qt::ToolTipRole).toString(), QStringLiteral("One"));
        QCOMPARE(first.data(259).toString(), QStringLiteral("About One"));
        QCOMPARE(first.data(260).toString(), QStringLiteral("https://127.0.0.1/One"));
        QCOMPARE(model->index(2, 0).data(257).toString(), QStringLiteral("Three"));
        // The icon comes in after SetProducts() has returned, hence the wait. The model hands out
        // the bytes exactly as the server sent them, not a decoded picture.
        QTRY_COMPARE_WITH_TIMEOUT(first.data(258).toByteArray(), ProductFixtures::Png(Qt::red), kWaitMs);
        QVERIFY(model->index(1, 0).data(258).isNull());
        // Rows without an address ask for nothing, and appending a third row did not ask for the
        // first icon again.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("address"); // "@" stands for the server's origin
        QTest::addColumn<STResponse>("response");
        // "kept" and "fetched" tell two refusals apart: a 404 is asked for and then dropped, an
        // ftp address is not asked for at all.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("fetched");
        const STResponse png = STResponse::Ok(ProductFixtures::Png(Qt::red), "image/png");
        QTest::newRow("png") << "@/icons/a.png" << png << true << true;
        QTest::newRow("404") << "@/icons/b.png" << STResponse::Status(404) << false << true;
        QTest::newRow("not a picture") << "@/icons/c.png" << STResponse::Ok("text") << false << true;
        QTest::newRow("too large") << "@/icons/d.png" << STResponse::Huge(4 * 1024 * 1024, "image/png", false) << false
                                   << true;
        // The bytes start with a complete picture and would decode, so what gets this one dropped
        // is its length.
        QTest::newRow("padded past the cap")
            << "@/icons/e.png"
            << STResponse::Ok(ProductFixtures::Png(Qt::red) + QByteArray(600 * 1024, '\0'), "image/png") << false
            << true;
        // icons() writes a proper picture to this path, so an empty row cannot be put down to a
        // missing file.
        QTest::newRow("file") << QStringLiteral("file://%1/icon.png").arg(m_dir.path()) << png << false << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/icon.png" << png << false << false;
    }
    void icons()
    {
        QFETCH(QString, address);
        QFETCH(STResponse, response);
        QFETCH(bool, kept);
        QFETCH(bool, fetched);
        QFile file(m_dir.filePath(QStringLiteral("icon.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(ProductFixtures::Png(Qt::red)) > 0);
        file.close();
        address.replace(QLatin1Char('@'), m_server.origin());
        // Set for the file and ftp rows too: should their path be asked for over HTTP, the request
        // would be answered and counted.
        m_server.setRoute("GET", QUrl(address).path(), response);

        COtherAppListView view;
        // A second row with a web icon: once it is in, a local read would have been done too.
        m_server.setRoute("GET", "/icons/sentinel.png", STResponse::Ok(ProductFixtures::Png(Qt::blue), "image/png"));
        // The row's tag in the query gives the sentinel a different address in each data row. The
        // recorded path compared below does not contain the query.
        view.SetProducts({Product(QStringLiteral("P"), address),
                          Product(QStringLiteral("S"), m_server.origin() + QStringLiteral("/icons/sentinel.png?")
                                                           + QTest::currentDataTag())});
        // The running requests are children of the model, so none left means that both have ended,
        // well or badly. A dropped icon changes no data that could be waited for instead.
        QTRY_VERIFY_WITH_TIMEOUT(view.Model()->findChildren<CBoundedRequest*>().isEmpty(), kWaitMs);
        // Shows that requests were really made and finished; otherwise an empty list of children
        // would prove nothing about the first row.
        QVERIFY(!view.Model()->index(1, 0).data(258).isNull());
        QCOMPARE(!view.Model()->index(0, 0).data(258).isNull(), kept);
        // Counts what reached the server apart from the sentinel.
        int toIcon = 0;
        for (const STRecordedRequest& request : m_server.requests())
            toIcon += request.path != QLatin1String("/icons/sentinel.png");
        QCOMPARE(toIcon > 0, fetched);
    }

    void clicks_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("row"); // -1: no signal
        QTest::newRow("first cell") << QPoint(60, 60) << int(Qt::LeftButton) << 0;
        QTest::newRow("second cell") << QPoint(138 + 10, 10) << int(Qt::LeftButton) << 1;
        // The last pixel of the first cell lies outside the 122 by 120 tile and still counts: the
        // whole cell takes clicks.
        QTest::newRow("cell corner") << QPoint(137, 129) << int(Qt::LeftButton) << 0;
        QTest::newRow("second row") << QPoint(20, 130 + 20) << int(Qt::LeftButton) << 3;
        QTest::newRow("right button") << QPoint(60, 60) << int(Qt::RightButton) << -1;
        QTest::newRow("middle button") << QPoint(60, 60) << int(Qt::MiddleButton) << -1;
        QTest::newRow("no item") << QPoint(138 + 60, 130 + 60) << int(Qt::LeftButton) << -1;
    }
    void clicks()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, button);
        QFETCH(int, row);
        COtherAppListView view;
        view.SetProducts({Product(QStringLiteral("A")), Product(QStringLiteral("B")), Product(QStringLiteral("C")),
                          Product(QStringLiteral("D"))});
        // 418 pixels hold three columns and not a fourth, which puts D on the second line.
        view.resize(3 * 138 + 4, 2 * 130 + 4);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Items are laid out after the window shows. Clicking before D is in place could hit
        // another cell than the data row means.
        QTRY_COMPARE(view.visualRect(view.Model()->index(3, 0)).topLeft(), QPoint(0, 130));
        QSignalSpy clicked(&view, &COtherAppListView::signalClicked);
        // Item views take mouse events on their viewport, and the positions are in its
        // coordinates.
        QTest::mouseClick(view.viewport(), Qt::MouseButton(button), Qt::NoModifier, pos);
        // Has to return here: without a signal there are no arguments to read below.
        if (row < 0) {
            QCOMPARE(clicked.count(), 0);
            return;
        }
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), row);
        // The signal carries the row and that product's link.
        QCOMPARE(clicked.at(0).at(1).toString(), view.Model()->index(row, 0).data(260).toString());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("toParent");
        // The four arrows leave the current row at 1 and go on to the parent.
        QTest::newRow("left") << int(Qt::Key_Left) << 1 << true;
        QTest::newRow("right") << int(Qt::Key_Right) << 1 << true;
        QTest::newRow("up") << int(Qt::Key_Up) << 1 << true;
        QTest::newRow("down") << int(Qt::Key_Down) << 1 << true;
        // End and Home are still handled by the list itself, so the parent does not see them.
        QTest::newRow("end") << int(Qt::Key_End) << 3 << false;
        QTest::newRow("home") << int(Qt::Key_Home) << 0 << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, current);
        QFETCH(bool, toParent);
        // Owns the view created next and deletes it at the end of the test.
        CKeyParent parent;
        auto* view = new COtherAppListView(&parent);
        (new QVBoxLayout(&parent))->addWidget(view);
        view->SetProducts({Product(QStringLiteral("A")), Product(QStringLiteral("B")), Product(QStringLiteral("C")),
                           Product(QStringLiteral("D"))});
        parent.resize(3 * 138 + 30, 2 * 130 + 30);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Row 1 has a neighbour on both sides, so Left or Right handled by the list would show as
        // a changed row. Up and Down are caught by the parent's record.
        view->setCurrentIndex(view->Model()->index(1, 0));
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(view->currentIndex().row(), current);
        // A click is a press and a release, but the parent records presses alone, so one entry is
        // expected.
        QCOMPARE(parent.keys, toParent ? QList<int>{key} : QList<int>());
    }

    void movesDoNotSelect()
    {
        COtherAppListView view;
        view.SetProducts({Product(QStringLiteral("A")), Product(QStringLiteral("B"))});
        view.resize(3 * 138, 140);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // Built by hand so that it reports the left button as held while none has just changed, as
        // in a drag. x 160 lies in the second cell, which starts at 138.
        QMouseEvent move(QEvent::MouseMove, QPoint(160, 20), view.viewport()->mapToGlobal(QPoint(160, 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        // An item view would normally carry the selection along with the held button; this one
        // stays on the cell that was pressed.
        QCOMPARE(view.selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(view.currentIndex().row(), 0);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    }

    void render()
    {
        const QList<QColor> colours{Qt::red, QColor(0x20, 0x7C, 0xFB), QColor(0x2E, 0xAD, 0x5B),
                                    QColor(0xF5, 0xA6, 0x23)};
        const QStringList names{"Video Converter", "A product name far too long for one cell", "Recorder", "Editor"};
        // The texts cover one that is short, one too long for its two lines, one without spaces
        // and one that is empty.
        const QStringList briefs{"Short description",
                                 "Converts, edits and records every kind of video and audio file quickly",
                                 QString::fromUtf8("视频转换器，快速转换各种格式的视频和音频文件"), ""};
        QVector<STRecommendProduct> products;
        for (int i = 0; i < 4; ++i) {
            const QString path = QStringLiteral("/render/%1.png").arg(i);
            // Each picture gets its own path, so the four colours show which icon landed in which
            // cell.
            m_server.setRoute("GET", path, STResponse::Ok(ProductFixtures::Png(colours.at(i)), "image/png"));
            products << Product(names.at(i), m_server.origin() + path, briefs.at(i));
        }
        COtherAppListView view;
        view.SetProducts(products);
        view.resize(3 * 138 + 4, 2 * 130 + 4);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The icons must be in before the picture is taken, or cells would be rendered without
        // them.
        QTRY_VERIFY_WITH_TIMEOUT(view.Model()->findChildren<CBoundedRequest*>().isEmpty(), kWaitMs);
        // Hover the second cell.
        const QPoint over(138 + 60, 60);
        // The view learns of hovering from these events, so the real cursor need not move. The old
        // position (-1, -1) means coming from outside.
        QHoverEvent hover(QEvent::HoverEnter, over, QPoint(-1, -1));
        QApplication::sendEvent(view.viewport(), &hover);
        QHoverEvent move(QEvent::HoverMove, over, over);
        QApplication::sendEvent(view.viewport(), &move);
        QVERIFY(ProductFixtures::Render(&view, QStringLiteral("product-list")));
        const QImage image = view.grab().toImage();
        // The same blank spot as in fixedColours(), moved one cell to the right: the hover colour
        // reaches the real view too.
        QCOMPARE(image.pixelColor(138 + 60, 112), QColor(QStringLiteral("#F2F5FC")));
    }
};

// Creates the QApplication that widgets need. QtTest runs the slots in the order of their
// declaration, which is what keeps fixedColours() first.
QTEST_MAIN(TestUninstallerListView)
#include "tst_uninstaller_listview.moc"

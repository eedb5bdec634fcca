// The product recommendations: the grid's cells for each product count, the tiles (clicks,
// the icon through the shared manager and its cache, hostile addresses and bodies, the name
// elided once), the elided label's lines, and a render of the grid.
#include "CBoundedRequest.h"
#include "CDesktopServices.h"
#include "CMoreProductWidget.h"
#include "CProductInfoWidget.h"
#include "ElidedLabel.h"
#include "ProductFixtures.h"
#include "TestHttpServer.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Upper bound in milliseconds for each wait on the local server. The QTRY macros poll and return
// as soon as their condition holds, so only a failing run spends the whole time.
constexpr int kWaitMs = 20000;

// Until the tile's icon request has delivered (it deletes itself then).
#define WAIT_FOR_ICON(tile) QTRY_VERIFY_WITH_TIMEOUT((tile).findChildren<CBoundedRequest*>().isEmpty(), kWaitMs)

// The brief is derived from the name, so "P0" gets "About P0", and tileForm() compares the details
// label with exactly that. An omitted img or link stays empty, which gives a tile that asks for no
// icon and opens nothing.
STRecommendProduct Product(const QString& name, const QString& img = QString(), const QString& link = QString())
{
    STRecommendProduct product;
    product.product = name;
    product.brief = QStringLiteral("About ") + name;
    product.img = img;
    product.link = link;
    return product;
}

// Delivers the event straight to the widget before returning, without going through the window
// system. That is why clicks() can use a tile that was never shown and a position far outside it.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos)
{
    // The button that caused the event is the left one in both cases, but the set of buttons still
    // held differs: on a press it contains the left button, on a release it is already empty.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// "tile:NAME@r,c", "more@r,c", "hspacer@r,c", "vspacer@r,c" for every cell of the grid.
QStringList Cells(const CMoreProductWidget& widget)
{
    auto* grid = qobject_cast<QGridLayout*>(widget.layout());
    QStringList cells;
    // An empty list matches no row of grid_data(), since even the row without products expects two
    // cells, so a widget without a grid layout fails the comparison.
    if (!grid)
        return cells;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QLayoutItem* item = grid->itemAt(i);
        QString kind;
        if (auto* tile = qobject_cast<CProductInfoWidget*>(item->widget())) {
            // The name is taken from the tool tip because the label's own text may be cut off once
            // the tile has been shown.
            kind = QStringLiteral("tile:") + tile->findChild<QLabel*>(QStringLiteral("label_appName"))->toolTip();
        } else if (qobject_cast<QLabel*>(item->widget())) {
            kind = QStringLiteral("more");
        } else if (QSpacerItem* spacer = item->spacerItem()) {
            // Only a spacer that expands purely sideways counts as "hspacer"; any other spacer is
            // reported as "vspacer".
            kind =
                spacer->expandingDirections() == Qt::Horizontal ? QStringLiteral("hspacer") : QStringLiteral("vspacer");
        }
        // No expected cell carries this suffix, so an item that covers more than one cell makes
        // the comparison fail even when its top left position is right.
        if (rowSpan != 1 || columnSpan != 1)
            kind += QStringLiteral("(span)");
        // The third of three products, for example, comes out as "tile:P2@0,2". An item of no
        // known kind leaves the part before the @ empty and so matches nothing.
        cells << QStringLiteral("%1@%2,%3").arg(kind).arg(row).arg(column);
    }
    // Sorting makes the result independent of the order in which items were added to the grid. The
    // expected lists in grid_data() must therefore be written in sorted order too.
    cells.sort();
    return cells;
}

// Rows of the label's image that carry ink, as [first, last] bands.
QVector<QPair<int, int>> InkBands(const QImage& image)
{
    // Scans from top to bottom and joins neighbouring inked rows. Ink in rows 3 to 10 and 17 to 24
    // gives (3,10) and (17,24), so the number of bands is the number of text lines as long as at
    // least one blank row separates them. Gray values run from 0 for black to 255 for white; pale
    // edge pixels of 160 and above don't count as ink.
    QVector<QPair<int, int>> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 160;
        // A new band must be appended before the next step extends the last one, because last()
        // needs a list that is not empty.
        if (ink && !inBand)
            bands.append(qMakePair(y, y));
        if (ink)
            bands.last().second = y;
        // Remembers whether this row had ink, so the next inked row either continues the band or,
        // after a blank row, opens another.
        inBand = ink;
    }
    return bands;
}

// The leftmost inked column within rows [top, bottom].
int LeftmostInk(const QImage& image, int top, int bottom)
{
    // Columns form the outer loop, so the first dark pixel met is in the leftmost column whatever
    // its row. Without any ink in the rows the result is -1.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y <= bottom; ++y) {
            if (qGray(image.pixel(x, y)) < 160)
                return x;
        }
    }
    return -1;
}

// The mirror of LeftmostInk(), scanning columns from the right, with the same threshold and the
// same -1 for no ink. The free space to the right of the text is the image width minus 1 minus
// this result.
int RightmostInk(const QImage& image, int top, int bottom)
{
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = top; y <= bottom; ++y) {
            if (qGray(image.pixel(x, y)) < 160)
                return x;
        }
    }
    return -1;
}

} // namespace

// Lets icons_data() store a whole server response in a test data column. The declaration has to
// stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(STResponse)

class TestUninstallerProducts : public QObject
{
    Q_OBJECT

private:
    // Holds the program set up by initTestCase() and the picture file that
    // iconAddressesNeverFetched() writes.
    QTemporaryDir m_dir;
    CTestHttpServer m_server;
    CDesktopServices m_opener;
    // Addresses that m_opener passed on to be opened. The opener set in initTestCase() only
    // records them, so no browser starts during the tests.
    QList<QUrl> m_opened;
    CUrlRecorder m_otherSchemes;                        // what reaches the system opener for other schemes
    std::unique_ptr<CMoreProductWidget> m_untranslated; // made before any language is loaded
    int m_iconRow = 0;                                  // numbers the addresses of the icons() rows

    // The path has to bring its own leading slash, as it is appended to the origin unchanged.
    QString IconUrl(const QString& path) const { return m_server.origin() + path; }

    // This and Name() find the labels by object name and get null when there is no such child. The
    // callers use the result directly, so a label renamed in the tile has to be renamed here as
    // well.
    static QLabel* Logo(CProductInfoWidget& tile) { return tile.findChild<QLabel*>(QStringLiteral("label_logo")); }
    static QLabel* Name(CProductInfoWidget& tile) { return tile.findChild<QLabel*>(QStringLiteral("label_appName")); }

private slots:
    // The order matters: the untranslated widget has to be made while no language is loaded, which
    // the comparison with an empty language checks, and only then is the program set up. The
    // server must be running before any test asks for an icon.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCOMPARE(CLanguageManager::GetInstance().GetLanguage(), QString());
        m_untranslated.reset(new CMoreProductWidget);
        // An empty product list still creates the cell for more products, which is the one part
        // moreProductsUntranslated() needs.
        m_untranslated->SetProducts({});
        ProductFixtures::SetUpProgram(m_dir.path());
        QVERIFY(m_server.start());
        // Returning true reports the address as opened, although it was merely noted in m_opened.
        m_opener.SetOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        // From here on QDesktopServices hands addresses to m_opener for the schemes it registers.
        // cleanupTestCase() undoes this, and the handlers for the four schemes below, so both
        // places must list the same schemes.
        m_opener.RegisterUrlHandler();
        for (const char* scheme : {"file", "ftp", "javascript", "data"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_otherSchemes, "openUrl");
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"file", "ftp", "javascript", "data"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_opener.UnregisterUrlHandler();
        m_untranslated.reset();
        m_dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "kept" << m_dir.path();
    }

    // Qt Test calls this after every test function and after each of its data rows. Checks such as
    // "one request" or "nothing opened" therefore count from zero each time, and each test has to
    // set its own routes.
    void cleanup()
    {
        m_opened.clear();
        m_otherSchemes.urls.clear();
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    // Tiles fill rows of three, so product i stands at row i / 3, column i % 3, and the cell for
    // more products takes the next place: with 7 products it is at 7 / 3 = 2, 7 % 3 = 1. Each row
    // full of tiles gets a horizontal spacer in column 3, and a vertical spacer stands in the row
    // below the last one. Two products plus the extra cell also fill a row, but without a
    // horizontal spacer.
    void grid_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("none") << 0 << QStringList{"more@0,0", "vspacer@1,0"};
        QTest::newRow("two") << 2 << QStringList{"more@0,2", "tile:P0@0,0", "tile:P1@0,1", "vspacer@1,0"};
        QTest::newRow("three") << 3 << QStringList{"hspacer@0,3", "more@1,0",    "tile:P0@0,0",
                                                   "tile:P1@0,1", "tile:P2@0,2", "vspacer@2,0"};
        QTest::newRow("four") << 4 << QStringList{"hspacer@0,3", "more@1,1",    "tile:P0@0,0", "tile:P1@0,1",
                                                  "tile:P2@0,2", "tile:P3@1,0", "vspacer@2,0"};
        QTest::newRow("seven") << 7 << QStringList{"hspacer@0,3", "hspacer@1,3", "more@2,1",    "tile:P0@0,0",
                                                   "tile:P1@0,1", "tile:P2@0,2", "tile:P3@1,0", "tile:P4@1,1",
                                                   "tile:P5@1,2", "tile:P6@2,0", "vspacer@3,0"};
    }
    void grid()
    {
        QFETCH(int, count);
        QFETCH(QStringList, cells);
        QVector<STRecommendProduct> products;
        for (int i = 0; i < count; ++i)
            products << Product(QStringLiteral("P%1").arg(i));
        CMoreProductWidget widget;
        auto* grid = qobject_cast<QGridLayout*>(widget.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(grid->verticalSpacing(), 10);
        QCOMPARE(grid->horizontalSpacing(), 16);
        // The constructor sets margins and spacing but adds no cells; those come with
        // SetProducts().
        QCOMPARE(grid->count(), 0);

        widget.SetProducts(products);
        QCOMPARE(Cells(widget), cells);
        // Only direct children are the cells themselves. A recursive search would also find the
        // labels inside the tiles, which have other sizes.
        for (QWidget* cell : widget.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            QCOMPARE(cell->minimumSize(), QSize(122, 120));
            QCOMPARE(cell->maximumSize(), QSize(122, 120));
        }
        QCOMPARE(widget.findChildren<CProductInfoWidget*>().size(), count);
    }

    void moreProducts()
    {
        CMoreProductWidget widget;
        widget.SetProducts({Product(QStringLiteral("P0"))});
        QSignalSpy clicked(&widget, &CMoreProductWidget::SignalMoreProductClicked);
        widget.show();
        // The label has its final place and size only after the window was laid out, and the
        // clicks below depend on both.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        auto* more = widget.findChild<QLabel*>(QStringLiteral("label_moreProduct"));
        QVERIFY(more);
        QCOMPARE(more->text(), CLanguageManager::GetInstance().Translate(QStringLiteral("More products...")));
        // The translation has to contain a link, otherwise the click on the words could not emit
        // anything.
        QVERIFY(more->text().contains(QStringLiteral("href")));
        QVERIFY(more->wordWrap());
        // Centred text is what makes the click at the middle of the cell hit the link, while the
        // corner at (2, 2) stays empty.
        QCOMPARE(more->alignment(), Qt::AlignCenter);

        // A click on the link's words emits once; a click on the cell's empty corner does not.
        QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
        QCOMPARE(clicked.count(), 1);
        // Activating the link only emits the signal: neither m_opener nor the recorder for other
        // schemes was given an address.
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_otherSchemes.urls.isEmpty());
    }

    // The untranslated text is plain words without a link, so the same click in the middle that
    // emits once in moreProducts() emits nothing here.
    void moreProductsUntranslated()
    {
        QSignalSpy clicked(m_untranslated.get(), &CMoreProductWidget::SignalMoreProductClicked);
        m_untranslated->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_untranslated.get()));
        auto* more = m_untranslated->findChild<QLabel*>(QStringLiteral("label_moreProduct"));
        QVERIFY(more);
        QCOMPARE(more->text(), QStringLiteral("More products..."));
        QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
        QCOMPARE(clicked.count(), 0);
        // The widget lives until cleanupTestCase(), so it is hidden to keep its window from
        // staying open during the later tests.
        m_untranslated->hide();
    }

    void tileForm()
    {
        CProductInfoWidget tile;
        QCOMPARE(tile.objectName(), QStringLiteral("CProductInfoWidget"));
        QCOMPARE(tile.size(), QSize(122, 120));
        QVERIFY(tile.hasMouseTracking());
        QCOMPARE(tile.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(Logo(tile)->minimumSize(), QSize(40, 40));
        QCOMPARE(Logo(tile)->maximumSize(), QSize(40, 40));
        QVERIFY(Logo(tile)->hasScaledContents());
        // Searching for the ElidedLabel type, not just for the name, makes the test fail if the
        // tile holds an ordinary QLabel here.
        auto* details = tile.findChild<ElidedLabel*>(QStringLiteral("label_details"));
        QVERIFY(details);
        QVERIFY(!details->wordWrap());

        // Markup in a name from the service is shown as text.
        tile.SetData(Product(QStringLiteral("<b>Bold</b> <img src='x.png'>")));
        // The label shows the name literally through its text format. A tool tip has no such
        // setting and treats text that looks like markup as rich text, so there the name must be
        // escaped: "<b>" becomes "&lt;b&gt;".
        QCOMPARE(Name(tile)->textFormat(), Qt::PlainText);
        QVERIFY(!Name(tile)->toolTip().contains(QStringLiteral("<b>")));
        QVERIFY(Name(tile)->toolTip().contains(QStringLiteral("&lt;b&gt;Bold")));
        QCOMPARE(details->text(), QStringLiteral("About <b>Bold</b> <img src='x.png'>"));
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("steps"); // p: press inside, r: release inside, o: release outside
        QTest::addColumn<int>("opened");
        const QString web = QStringLiteral("https://127.0.0.1/product?id=7");
        QTest::newRow("press, release") << web << "pr" << 1;
        // The release counts wherever it happens, as long as a press on the tile came before it.
        QTest::newRow("press, release outside") << web << "po" << 1;
        QTest::newRow("release alone") << web << "r" << 0;
        QTest::newRow("two clicks") << web << "prpr" << 2;
        // Presses don't add up: the first release opens the link and uses up the pending press, so
        // the second release finds none.
        QTest::newRow("press twice, release twice") << web << "pprr" << 1;
        QTest::newRow("http") << "http://127.0.0.1/p"
                              << "pr" << 1;
        QTest::newRow("file") << "file:///etc/passwd"
                              << "pr" << 0;
        QTest::newRow("ftp") << "ftp://127.0.0.1/p"
                             << "pr" << 0;
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "pr" << 0;
        // This row and the next two have no usable web target: no scheme, no host, or nothing at
        // all.
        QTest::newRow("relative") << "product/7"
                                  << "pr" << 0;
        QTest::newRow("no host") << "https:///p"
                                 << "pr" << 0;
        QTest::newRow("empty") << ""
                               << "pr" << 0;
    }
    void clicks()
    {
        QFETCH(QString, link);
        QFETCH(QString, steps);
        QFETCH(int, opened);
        CProductInfoWidget tile;
        tile.SetData(Product(QStringLiteral("P"), QString(), link));
        // The string is played one character at a time. The point (60, 60) lies inside the tile of
        // 122 by 120, and (900, -40) lies outside it on both axes.
        for (const QChar step : steps) {
            if (step == QLatin1Char('p'))
                SendMouse(&tile, QEvent::MouseButtonPress, QPoint(60, 60));
            else
                SendMouse(&tile, QEvent::MouseButtonRelease,
                          step == QLatin1Char('r') ? QPoint(60, 60) : QPoint(900, -40));
        }
        QCOMPARE(m_opened.size(), opened);
        // The link must arrive unchanged, including its query, for each of the recorded openings.
        for (const QUrl& url : qAsConst(m_opened))
            QCOMPARE(url, QUrl(link));
        // A link that got past the tile's check would show up here. value(0) gives an empty
        // address when the list is empty, so the message can be built without an entry.
        QVERIFY2(m_otherSchemes.urls.isEmpty(), qPrintable(m_otherSchemes.urls.value(0).toString()));
    }

    void icons_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<bool>("shown");
        QTest::newRow("png") << "/icons/png.png" << STResponse::Ok(ProductFixtures::Png(Qt::red), "image/png") << true;
        QTest::newRow("404") << "/icons/missing.png" << STResponse::Status(404, "no such icon") << false;
        // The body is a valid picture, so only the status can be the reason for not showing it.
        QTest::newRow("500 with a picture")
            << "/icons/error.png" << STResponse::Status(500, ProductFixtures::Png(Qt::red), "image/png") << false;
        QTest::newRow("not a picture") << "/icons/text.png" << STResponse::Ok("just text") << false;
        // A real picture with padding after its end: shown when read whole, so only the cap hides it.
        QTest::newRow("too large, declared")
            << "/icons/huge.png"
            << STResponse::Ok(ProductFixtures::Png(Qt::red) + QByteArray(600 * 1024, '\0'), "image/png") << false;
        // Together with the 600 KiB row this brackets the cap: 400 KiB of padding still passes,
        // 600 KiB does not. A changed cap outside that range fails one of the two.
        QTest::newRow("just under the cap")
            << "/icons/under.png"
            << STResponse::Ok(ProductFixtures::Png(Qt::red) + QByteArray(400 * 1024, '\0'), "image/png") << true;
        QTest::newRow("too large, streamed")
            << "/icons/stream.png" << STResponse::Huge(4 * 1024 * 1024, "image/png", false) << false;
        // 6000 by 6000 is 36 million pixels. A single colour compresses well, so this row is about
        // the picture's dimensions rather than the size of the download.
        QTest::newRow("picture too large")
            << "/icons/wide.png" << STResponse::Ok(ProductFixtures::Png(Qt::red, QSize(6000, 6000)), "image/png")
            << false;
        QTest::newRow("cut short") << "/icons/cut.png" << STResponse::CloseMidBody(ProductFixtures::Png(Qt::red), 20)
                                   << false;
        // The icon comes from a web address at first, so the check on the address alone would
        // accept it; the redirect to a local file must still not yield a picture.
        QTest::newRow("redirect to a file")
            << "/icons/redirect.png" << STResponse::Redirect(302, "file:///etc/hostname") << false;
    }
    void icons()
    {
        QFETCH(QString, path);
        QFETCH(STResponse, response);
        QFETCH(bool, shown);
        // The route has to exist before SetData(), which is what starts the request.
        m_server.setRoute("GET", path, response);
        // Each row's address carries a number of its own: the tiles share one manager and its
        // kept-alive connections, so a GET of an earlier row read late by the server can land in
        // this row's log.
        const QString row = QString::number(++m_iconRow);
        CProductInfoWidget tile;
        tile.SetData(Product(QStringLiteral("P"), IconUrl(path + QStringLiteral("?row=") + row)));
        // Has to come before WAIT_FOR_ICON, which is also satisfied by a tile that never made a
        // request. Only after the server has seen one does "no request left" mean that it was
        // answered.
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        WAIT_FOR_ICON(tile);
        const QPixmap pixmap = Logo(tile)->pixmap(Qt::ReturnByValue);
        // Checked in both directions: a refused icon must leave the logo without a pixmap, not
        // with a broken or partial one.
        QCOMPARE(!pixmap.isNull(), shown);
        if (shown)
            QCOMPARE(pixmap.toImage().pixelColor(20, 20), QColor(Qt::red));
        // Qt may send a GET again on a fresh connection when a kept-alive one was closed; every
        // request of this row asks for its icon and nothing else.
        int ofThisRow = 0;
        // Requests with another row's number are skipped as latecomers. One without any number is
        // not skipped, so it has to match the path like those of this row.
        for (const STRecordedRequest& request : m_server.requests()) {
            const QString from = request.query.queryItemValue(QStringLiteral("row"));
            if (!from.isEmpty() && from != row)
                continue;
            QCOMPARE(request.path, path);
            ++ofThisRow;
        }
        QVERIFY(ofThisRow >= 1);
    }

    // Addresses that are not web addresses. The file, the plain path and the data address all lead
    // to a valid picture, so an icon would become visible if the tile read any of them.
    void iconAddressesNeverFetched_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file://%1").arg(m_dir.filePath(QStringLiteral("icon.png")));
        QTest::newRow("plain path") << m_dir.filePath(QStringLiteral("icon.png"));
        QTest::newRow("qrc") << "qrc:/res/image/logo.png";
        QTest::newRow("data") << "data:image/png;base64,"
                                     + QString::fromLatin1(ProductFixtures::Png(Qt::red).toBase64());
        QTest::newRow("ftp") << "ftp://127.0.0.1/icon.png";
        QTest::newRow("empty") << QString();
    }
    void iconAddressesNeverFetched()
    {
        QFETCH(QString, address);
        QFile file(m_dir.filePath(QStringLiteral("icon.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(ProductFixtures::Png(Qt::red)) > 0);
        file.close();

        CProductInfoWidget tile;
        tile.SetData(Product(QStringLiteral("P"), address));
        // Checked right after SetData() without a wait: a refused address must not even create a
        // request object.
        QVERIFY(tile.findChildren<CBoundedRequest*>().isEmpty());
        // A tile with a web icon, made afterwards, has loaded by the time any local read would
        // have been done.
        m_server.setRoute("GET", "/icons/after.png", STResponse::Ok(ProductFixtures::Png(Qt::blue), "image/png"));
        CProductInfoWidget after;
        // The row's tag in the query, such as "?qrc", gives each row an address of its own. With
        // one common address the disk cache could answer from the second row on, and the request
        // count below would be 0.
        after.SetData(
            Product(QStringLiteral("Q"), IconUrl(QStringLiteral("/icons/after.png?") + QTest::currentDataTag())));
        WAIT_FOR_ICON(after);
        QTRY_VERIFY(!Logo(after)->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(Logo(tile)->pixmap(Qt::ReturnByValue).isNull());
        // The single request is the one of the second tile, so the refused address caused none on
        // this server.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // The max-age of 3600 seconds keeps the reply fresh for far longer than the test runs, so it
    // may be reused without asking the server. Both tiles need exactly the same address, hence no
    // row number here as in icons().
    void iconFromCache()
    {
        m_server.setRoute("GET", "/icons/cached.png",
                          STResponse::Ok(ProductFixtures::Png(Qt::green), "image/png")
                              .withHeader("Cache-Control", "max-age=3600")
                              .withHeader("Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"));
        CProductInfoWidget first;
        first.SetData(Product(QStringLiteral("P"), IconUrl(QStringLiteral("/icons/cached.png"))));
        WAIT_FOR_ICON(first);
        QVERIFY(!Logo(first)->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(m_server.requestCount(), 1);

        // A later tile of the same product takes the icon from the disk cache.
        m_server.setRoute("GET", "/icons/cached.png", STResponse::Status(404));
        CProductInfoWidget second;
        second.SetData(Product(QStringLiteral("P"), IconUrl(QStringLiteral("/icons/cached.png"))));
        WAIT_FOR_ICON(second);
        // The route now answers 404, so a green icon can only come from the stored reply. The
        // request count that stays at 1 confirms it.
        QCOMPARE(Logo(second)->pixmap(Qt::ReturnByValue).toImage().pixelColor(20, 20), QColor(Qt::green));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void tileGoneBeforeIcon()
    {
        m_server.setRoute("GET", "/icons/slow.png",
                          STResponse::Ok(ProductFixtures::Png(Qt::red), "image/png").withDelay(300));
        {
            CProductInfoWidget tile;
            tile.SetData(Product(QStringLiteral("P"), IconUrl(QStringLiteral("/icons/slow.png"))));
            // The tile may be destroyed only after its request reached the server, otherwise there
            // would be no reply under way to arrive late.
            QVERIFY(m_server.waitForRequests(1, kWaitMs));
        }
        // The reply of a tile that is gone must not reach it.
        m_server.setRoute("GET", "/icons/other.png",
                          STResponse::Ok(ProductFixtures::Png(Qt::red), "image/png").withDelay(600));
        // This icon takes 600 ms against 300 ms for the first, so waiting for it keeps the event
        // loop running past the moment when the reply for the destroyed tile is due. The test
        // passes if nothing crashes by then.
        CProductInfoWidget later;
        later.SetData(Product(QStringLiteral("Q"), IconUrl(QStringLiteral("/icons/other.png"))));
        WAIT_FOR_ICON(later);
    }

    void elidedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "Short" << false;
        QTest::newRow("long") << "A product name far too long for one tile" << true;
        QTest::newRow("long, no blanks") << "Averyveryverylongproductnamewithoutblanks" << true;
    }
    void elidedName()
    {
        QFETCH(QString, name);
        QFETCH(bool, elided);
        CMoreProductWidget widget;
        widget.SetProducts({Product(name)});
        auto* tile = widget.findChild<CProductInfoWidget*>();
        // Before the first show the name is still whole; it is cut when the tile is shown.
        QCOMPARE(Name(*tile)->text(), name);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const QString shown = Name(*tile)->text();
        // The tool tip keeps the full name, so nothing is lost to the user by the cut.
        QCOMPARE(Name(*tile)->toolTip(), name);
        QCOMPARE(shown != name, elided);
        QVERIFY(Name(*tile)->fontMetrics().horizontalAdvance(shown) <= Name(*tile)->width());
        if (elided) {
            // The last character must be the ellipsis, and what remains without it must be the
            // beginning of the name. Text cut in the middle or at the front would fail.
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(name.startsWith(shown.chopped(1)));
        }
        // Once only: a wider tile later does not bring the name back.
        widget.hide();
        // At 600 pixels there is room for the long names, so a name computed again at the second
        // show would come back whole.
        tile->setFixedSize(600, 120);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(Name(*tile)->text(), shown);
    }

    void elidedLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");   // height, in lines of (line spacing + 3)
        QTest::addColumn<int>("bands");   // lines drawn
        QTest::addColumn<bool>("elided"); // the last one cut off
        QTest::addColumn<bool>("rightToLeft");
        const QString longText = QStringLiteral(
            "This product converts, edits and records every kind of video and audio file on your computer quickly");
        QTest::newRow("fits") << "Small text" << 3 << 1 << false << false;
        QTest::newRow("two lines fit") << "Small text that needs two lines in a narrow label" << 3 << 2 << false
                                       << false;
        QTest::newRow("long, three lines") << longText << 3 << 3 << true << false;
        QTest::newRow("long, one line") << longText << 1 << 1 << true << false;
        QTest::newRow("right to left, fits") << "Small text" << 3 << 1 << false << true;
        QTest::newRow("empty") << "" << 3 << 0 << false << false;
    }
    void elidedLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, bands);
        QFETCH(bool, elided);
        QFETCH(bool, rightToLeft);
        QWidget parent;
        parent.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        parent.setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: black; background: white; }"));
        // The line spacing of the sheet's font, from a label polished beside it.
        auto* probe = new QLabel(&parent);
        // The style sheet's font reaches a label only when it is polished. Without this call the
        // metrics could be those of the default font, and the computed height would not fit the
        // lines drawn.
        probe->ensurePolished();
        // With a spacing of 13, for example, three lines need 2 * (13 + 3) + 13 = 45 pixels, and
        // one line needs 13.
        const int spacing = probe->fontMetrics().lineSpacing();
        // Room for `lines` lines: a line is drawn in full only when a whole further line would
        // fit below it, else it is the last one.
        const int height = (lines - 1) * (spacing + 3) + spacing;

        auto* label = new ElidedLabel(&parent);
        // Qt mirrors AlignLeft in a right to left layout, so that row's text belongs at the right
        // edge, which the check for ink beyond column 100 relies on.
        label->setAlignment(rightToLeft ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignHCenter | Qt::AlignTop);
        label->setText(text);
        // Text given through setText() can be read both as the property and through the base
        // class, unlike text given to the constructor, see elidedLabelTextOnly().
        QCOMPARE(label->property("text").toString(), text);
        QCOMPARE(label->QLabel::text(), text);
        QVERIFY(!label->isElided());
        // The spy is attached before the window is shown, so the first change of state is counted
        // too.
        QSignalSpy elision(label, &ElidedLabel::elisionChanged);
        // Its height when polished (at the first show) decides how many lines fit.
        label->setGeometry(0, 0, 160, height);
        parent.resize(220, height + 20);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        const QImage image = label->grab().toImage();
        const auto found = InkBands(image);
        QCOMPARE(found.size(), bands);
        QCOMPARE(label->isElided(), elided);
        // The signal reports changes only. Showing and grabbing the label paint it more than once,
        // yet an elided text must give one signal and a fitting text none.
        QCOMPARE(elision.count(), elided ? 1 : 0);
        // The empty text has no bands, and last() must not be called on an empty list.
        if (bands > 0) {
            // The position is measured on the last line only, because that is the one drawn
            // differently when elided. For centred text the gaps on both sides may differ by up to
            // 4 pixels.
            const int left = LeftmostInk(image, found.last().first, found.last().second);
            if (elided)
                QVERIFY2(left <= 3, qPrintable(QString::number(left))); // the elided line starts at the left
            else if (rightToLeft)
                QVERIFY2(left > 100, qPrintable(QString::number(left))); // pushed to the right
            else                                                         // centred
                QVERIFY2(qAbs(left - (image.width() - 1 - RightmostInk(image, found.last().first, found.last().second)))
                             <= 4,
                         qPrintable(QString::number(left)));
        }
    }

    void elidedLabelKeepsPolishHeight()
    {
        QWidget parent;
        parent.setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: black; background: white; }"));
        auto* label = new ElidedLabel(&parent);
        label->setText(QStringLiteral("Words enough to fill several lines of a narrow label when it is tall enough"));
        label->setGeometry(0, 0, 150, 10); // too low for two lines when polished
        parent.resize(200, 200);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(InkBands(label->grab().toImage()).size(), 1);
        QVERIFY(label->isElided());
        // Grown later: the height at polish time still decides.
        label->setGeometry(0, 0, 150, 150);
        // At 150 pixels the label could hold several lines, so a single band shows that the height
        // of 10 from the first show is still in force.
        QCOMPARE(InkBands(label->grab().toImage()).size(), 1);
    }

    void elidedLabelTextOnly()
    {
        QWidget parent;
        ElidedLabel label(QStringLiteral("Kept for painting"), &parent);
        QCOMPARE(label.text(), QStringLiteral("Kept for painting"));
        // Text passed to the constructor is kept by ElidedLabel alone and the base class stays
        // empty. The size hint is therefore that of an empty QLabel and does not grow with the
        // text.
        QCOMPARE(label.QLabel::text(), QString());
        QCOMPARE(label.sizeHint(), QLabel(&parent).sizeHint());
        ElidedLabel orphan(nullptr); // no parent: the application's direction, no crash
        orphan.setText(QStringLiteral("x"));
        QVERIFY(!orphan.grab().isNull());
    }

    void render()
    {
        const QList<QColor> colours{Qt::red, QColor(0x20, 0x7C, 0xFB), QColor(0x2E, 0xAD, 0x5B),
                                    QColor(0xF5, 0xA6, 0x23)};
        QVector<STRecommendProduct> products;
        const QStringList names{"Video Converter", "A product name far too long for one tile", "Recorder", "Editor"};
        // Four products give two rows of cells. The second has both a name and a brief that are
        // too long, so the picture shows them cut off next to short ones.
        for (int i = 0; i < 4; ++i) {
            const QString path = QStringLiteral("/render/%1.png").arg(i);
            m_server.setRoute("GET", path, STResponse::Ok(ProductFixtures::Png(colours.at(i)), "image/png"));
            STRecommendProduct product = Product(names.at(i), IconUrl(path), QStringLiteral("https://127.0.0.1/p"));
            product.brief = i == 1 ? QStringLiteral("Converts, edits and records every kind of video and audio "
                                                    "file quickly and without loss")
                                   : QStringLiteral("Short description");
            products << product;
        }
        QWidget page;
        page.setStyleSheet(QStringLiteral("QWidget#page { background: white; }"));
        // The sheet's selector matches this object name, so the white background applies to the
        // page alone and is not inherited as a rule by the tiles.
        page.setObjectName(QStringLiteral("page"));
        auto* layout = new QVBoxLayout(&page);
        auto* widget = new CMoreProductWidget(&page);
        layout->addWidget(widget);
        widget->SetProducts(products);
        page.resize(560, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Each tile has to finish loading first, otherwise the picture could be taken with logos
        // missing.
        for (CProductInfoWidget* tile : widget->findChildren<CProductInfoWidget*>())
            WAIT_FOR_ICON(*tile);
        // The second tile as under the pointer: the sheet's hover background.
        auto* hovered = widget->findChildren<CProductInfoWidget*>().value(1);
        QVERIFY(hovered);
        // Styles take the hover state from this attribute, so the background appears without
        // moving the real pointer, which would depend on the desktop.
        hovered->setAttribute(Qt::WA_UnderMouse);
        hovered->update();
        QVERIFY(ProductFixtures::Render(&page, QStringLiteral("products-grid")));
        // The point (60, 116) is close to the lower edge of the tile, which is 120 high, so it
        // samples the background instead of text or icon.
        QCOMPARE(hovered->grab().toImage().pixelColor(60, 116), QColor(QStringLiteral("#F2F5FC")));
        // The others stay transparent.
        QCOMPARE(widget->findChildren<CProductInfoWidget*>().value(0)->grab().toImage().pixelColor(60, 116).alpha(), 0);
    }
};

// Creates the application object the widgets need and runs the private slots as tests. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file, not in
// a header.
QTEST_MAIN(TestUninstallerProducts)
#include "tst_uninstaller_products.moc"

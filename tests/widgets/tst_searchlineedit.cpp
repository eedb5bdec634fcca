// The voice search box: its form, the length limit, the order of its signals on Return,
// the clear button, the placeholder, the hover highlight, and how it looks.
#include "CZQLineEdit.h"
#include "SearchLineEdit.h"
#include "TempAppFolder.h"
#include "WidgetTestSkin.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kPlaceholder = QStringLiteral("Enter the model you want, for e.g. Corvina Lusk");

// Names every signal of the box in the order they come.
class CSignalLog : public QObject
{
public:
    explicit CSignalLog(SearchLineEdit* box)
    {
        connect(box, &SearchLineEdit::SignalFocusIn, this, [this]() { m_list << QStringLiteral("FocusIn"); });
        connect(box, &SearchLineEdit::SignalCloseSearch, this, [this]() { m_list << QStringLiteral("Close"); });
        connect(box, &SearchLineEdit::SignalStartSearch, this, [this]() { m_list << QStringLiteral("Start"); });
        connect(box, &SearchLineEdit::SignalTextChanged, this,
                [this](const QString& text) { m_list << QStringLiteral("Text:") + text; });
    }
    QStringList m_list;
};

void Hover(QWidget* widget, QEvent::Type type)
{
    QHoverEvent event(type, QPointF(10, 10), QPointF(-1, -1));
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestSearchLineEdit : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CTempAppFolder> m_app;
    std::unique_ptr<QWidget> m_window;
    SearchLineEdit* m_box = nullptr;

    // The box in a shown, active window, as on the page.
    void ShowActive()
    {
        m_window->show();
        m_window->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_window.get())); }();
    }
    // A press on the field, as a user starts a search.
    void PressField()
    {
        QTest::mouseClick(m_box->LineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_box->LineEdit()->hasFocus(), 5000); }();
    }

private slots:
    void initTestCase()
    {
        m_app.reset(new CTempAppFolder);
        QVERIFY(WidgetTestSkin::CopyAndApply(*m_app));
    }
    void cleanupTestCase() { m_app.reset(); }
    void init()
    {
        m_window.reset(new QWidget);
        m_window->setObjectName(QStringLiteral("page"));
        m_window->setStyleSheet(QStringLiteral("QWidget#page{background-color: #1B1B24;}"));
        auto* layout = new QHBoxLayout(m_window.get());
        layout->setContentsMargins(20, 20, 20, 20);
        m_box = new SearchLineEdit(m_window.get());
        layout->addWidget(m_box);
        m_window->resize(516, 84);
    }
    void cleanup()
    {
        m_window.reset();
        m_box = nullptr;
    }

    void form()
    {
        QCOMPARE(m_box->objectName(), QStringLiteral("SearchLineEdit"));
        QCOMPARE(m_box->Frame()->objectName(), QStringLiteral("widget"));
        QCOMPARE(m_box->SearchButton()->objectName(), QStringLiteral("searchBtn"));
        QCOMPARE(m_box->LineEdit()->objectName(), QStringLiteral("lineEdit"));
        QCOMPARE(m_box->ClearButton()->objectName(), QStringLiteral("clearBtn"));
        QCOMPARE(m_box->SearchButton()->size(), QSize(20, 20));
        QCOMPARE(m_box->ClearButton()->size(), QSize(24, 24));
        QCOMPARE(m_box->LineEdit()->height(), 24);
        QCOMPARE(m_box->LineEdit()->placeholderText(), kPlaceholder);
        QVERIFY(m_box->ClearButton()->isHidden());
        QVERIFY(!m_box->IsActive());
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::NormalSheet());
        // Hover events only reach a widget that asks for them.
        QVERIFY(m_box->testAttribute(Qt::WA_Hover));
        // Each button's sheet names a skin picture that exists.
        for (QPushButton* button : {m_box->SearchButton(), m_box->ClearButton()}) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("url\\(([^)]+)\\)")).match(button->styleSheet());
            QVERIFY(match.hasMatch());
            QVERIFY2(QFileInfo(match.captured(1)).isFile(), qPrintable(match.captured(1)));
        }
    }

    // At most 100 characters, typed or pasted.
    void lengthLimit()
    {
        QCOMPARE(m_box->LineEdit()->maxLength(), SearchLineEdit::kMaxTextLength);
        QCOMPARE(SearchLineEdit::kMaxTextLength, 100);
        m_box->LineEdit()->insert(QString(150, QLatin1Char('p')));
        QCOMPARE(m_box->GetText().size(), 100);
        m_box->Clear();
        QTest::keyClicks(m_box->LineEdit(), QString(30, QLatin1Char('t')));
        QCOMPARE(m_box->GetText().size(), 30); // more than the 26 of the style step
        QTest::keyClicks(m_box->LineEdit(), QString(90, QLatin1Char('t')));
        QCOMPARE(m_box->GetText().size(), 100);
    }

    // Return typed in the field: the focus loss closes, then the box starts and closes again.
    void returnOrder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::newRow("Return with text") << "Corvina" << int(Qt::Key_Return);
        QTest::newRow("Enter with text") << "Lusk" << int(Qt::Key_Enter);
        QTest::newRow("Return, empty") << "" << int(Qt::Key_Return);
    }
    void returnOrder()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        ShowActive();
        CSignalLog log(m_box);
        PressField();
        QCOMPARE(log.m_list, QStringList{QStringLiteral("FocusIn")});
        QVERIFY(m_box->IsActive());
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::HighlightSheet());
        QTest::keyClicks(m_box->LineEdit(), typed);
        log.m_list.clear();

        QTest::keyClick(m_box->LineEdit(), Qt::Key(key));
        QCOMPARE(log.m_list, QStringList({QStringLiteral("Close"), QStringLiteral("Start"), QStringLiteral("Close")}));
        QVERIFY(!m_box->IsActive());
        QVERIFY(!m_box->LineEdit()->hasFocus());
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::NormalSheet());
        QCOMPARE(m_box->GetText(), typed);
    }

    // The search button starts a search only with text; it closes the box after.
    void searchButton()
    {
        CSignalLog log(m_box);
        QTest::mouseClick(m_box->SearchButton(), Qt::LeftButton);
        QCOMPARE(log.m_list, QStringList());
        m_box->LineEdit()->setText(QStringLiteral("Vip"));
        log.m_list.clear();
        QTest::mouseClick(m_box->SearchButton(), Qt::LeftButton);
        QCOMPARE(log.m_list, QStringList({QStringLiteral("Start"), QStringLiteral("Close")}));
    }

    // The clear button shows exactly while the field holds text, set by the user or the program.
    void clearButton()
    {
        m_window->show();
        CSignalLog log(m_box);
        m_box->LineEdit()->setText(QStringLiteral("Nova"));
        QVERIFY(m_box->ClearButton()->isVisible());
        QTest::mouseClick(m_box->ClearButton(), Qt::LeftButton);
        QCOMPARE(m_box->GetText(), QString());
        QVERIFY(m_box->ClearButton()->isHidden());
        QCOMPARE(log.m_list, QStringList({QStringLiteral("Text:Nova"), QStringLiteral("Text:")}));
        QTest::keyClicks(m_box->LineEdit(), QStringLiteral("a"));
        QVERIFY(m_box->ClearButton()->isVisible());
        QTest::keyClick(m_box->LineEdit(), Qt::Key_Backspace);
        QVERIFY(m_box->ClearButton()->isHidden());
    }

    // The page's own placeholder gives way to the box's on a close with an empty field and on
    // a language change; a close with text leaves it.
    void placeholder()
    {
        m_box->SetPlaceholderText(QStringLiteral("Search voices"));
        m_box->LineEdit()->setText(QStringLiteral("x"));
        m_box->CloseSearch();
        QCOMPARE(m_box->LineEdit()->placeholderText(), QStringLiteral("Search voices"));
        m_box->Clear();
        m_box->CloseSearch();
        QCOMPARE(m_box->LineEdit()->placeholderText(), kPlaceholder);

        m_box->SetPlaceholderText(QStringLiteral("Search voices"));
        m_box->setLayoutDirection(Qt::RightToLeft);
        m_box->LineEdit()->setAlignment(Qt::AlignRight);
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(m_box, &change);
        QCOMPARE(m_box->LineEdit()->placeholderText(), kPlaceholder);
        QCOMPARE(m_box->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(m_box->LineEdit()->alignment(), Qt::AlignLeft);
    }

    // Hovering lights the frame while idle; an active box stays lit until it closes.
    void hover()
    {
        ShowActive();
        Hover(m_box, QEvent::HoverEnter);
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::HighlightSheet());
        Hover(m_box, QEvent::HoverLeave);
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::NormalSheet());
        PressField();
        Hover(m_box, QEvent::HoverLeave);
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::HighlightSheet());
        m_box->CloseSearch();
        QCOMPARE(m_box->Frame()->styleSheet(), SearchLineEdit::NormalSheet());
        // A second press after a close starts again.
        QSignalSpy focusIn(m_box, &SearchLineEdit::SignalFocusIn);
        PressField();
        QCOMPARE(focusIn.count(), 1);
    }

    // Rendered for a person to look at: idle with its placeholder, and lit with text.
    void looks()
    {
        ShowActive();
        const QImage idle = m_window->grab().toImage();
        Hover(m_box, QEvent::HoverEnter);
        m_box->LineEdit()->setText(QStringLiteral("Corvina"));
        QApplication::processEvents();
        const QImage lit = m_window->grab().toImage();
        QImage both(idle.width(), idle.height() * 2, QImage::Format_ARGB32);
        QPainter painter(&both);
        painter.drawImage(0, 0, idle);
        painter.drawImage(0, idle.height(), lit);
        painter.end();
        const QString file = WidgetTestSkin::RenderDir() + QStringLiteral("/search-box.png");
        QVERIFY(both.save(file));
        qInfo() << "rendered" << file;

        const qreal dpr = idle.devicePixelRatio();
        const auto area = [&](QWidget* widget) {
            const QRect r = WidgetTestSkin::AreaIn(m_window.get(), widget);
            return QRect(r.topLeft() * dpr, r.size() * dpr);
        };
        // The magnifier is drawn in light ink; the placeholder is there while idle, the text when lit.
        QVERIFY(WidgetTestSkin::CountPixels(idle, area(m_box->SearchButton()),
                                            [](const QColor& c) { return c.lightness() > 110; })
                > 10);
        QVERIFY(WidgetTestSkin::CountPixels(idle, area(m_box->LineEdit()),
                                            [](const QColor& c) { return c.lightness() > 70; })
                > 20);
        QVERIFY(WidgetTestSkin::InkPixels(lit, area(m_box->LineEdit())) > 20);
        QVERIFY(WidgetTestSkin::CountPixels(lit, area(m_box->ClearButton()),
                                            [](const QColor& c) { return c.lightness() > 110; })
                > 10);
        // The lit frame's border is the violet of the highlight.
        const QRect frame = area(m_box->Frame());
        QVERIFY(WidgetTestSkin::CountPixels(lit, QRect(frame.left() + 10, frame.top(), frame.width() - 20, 1),
                                            [](const QColor& c) { return c.blue() > c.green() + 30; })
                > frame.width() / 2);
    }
};

QTEST_MAIN(TestSearchLineEdit)
#include "tst_searchlineedit.moc"

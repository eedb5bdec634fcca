// The answer controls (wrapped radio button, free-text boxes with their own placeholder) and
// the feedback window's form: every object where the window's code and the style sheet expect
// it, the fixed left column, empty texts, and a style sheet that parses.
#include "CLanguageManager.h"
#include "CMoreProductWidget.h"
#include "CPlainTextEdit.h"
#include "CRadioButton.h"
#include "CTextEdit.h"
#include "ResPaths.h"
#include "ui_CUnstallDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Filled by Collect() from the moment initTestCase() installs it, across all the tests, and read
// only at the end of form().
QStringList g_warnings;
// The handler that was active before Collect(), kept so that messages still reach it. It may be
// null, so Collect() checks it before the call.
QtMessageHandler g_previous = nullptr;

// Stores warnings only, but passes messages of every type on to the earlier handler, so the normal
// test output does not lose anything while the handler is installed.
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
    if (g_previous)
        g_previous(type, context, text);
}

// Columns where the image differs from the bare one.
QPair<int, int> InkColumns(const QImage& image, const QImage& bare)
{
    // Both stay -1 when the images are equal, so a caller that needs ink on the right half also
    // fails when nothing was drawn. Differences in columns 200 to 240 give {200, 240}. The loops
    // take their bounds from the first image alone, so the bare one must be at least as large.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != bare.pixel(x, y)) {
                if (first < 0)
                    first = x;
                last = x;
                // One differing pixel is enough to count the column, so the rest of its rows are
                // skipped.
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

// Qt Test runs initTestCase() first and then the other slots in the order they are declared. The
// style sheet set there applies to the whole application, so each test sees its widgets styled by
// it. The warnings gathered on the way are judged in form(), the last slot.
class TestUninstallerControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed before the style sheet is set; in the other order, a warning raised while the
        // sheet is being applied would be missed by form().
        g_previous = qInstallMessageHandler(Collect);
        QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
        // A failed check in initTestCase() stops the whole run, so no test measures widgets
        // without the sheet.
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }

    void labelClickChecksAndEmits()
    {
        QWidget area;
        auto* layout = new QVBoxLayout(&area);
        // Both buttons share one parent and one layout, since the last checks need a neighbour
        // that loses its mark when the other is chosen.
        auto* first = new CRadioButton(&area);
        auto* second = new CRadioButton(&area);
        first->SetText(QStringLiteral("First answer"));
        second->SetText(QStringLiteral("Second answer"));
        layout->addWidget(first);
        layout->addWidget(second);
        area.resize(300, 120);
        area.show();
        // Label and indicator positions are only meaningful once the window has been shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(second->text(), QStringLiteral("Second answer"));
        QCOMPARE(second->GetLabel()->text(), QStringLiteral("Second answer"));
        QSignalSpy clicked(second, &QAbstractButton::clicked);
        // On the label's text, well away from the indicator.
        QLabel* label = second->GetLabel();
        // Makes sure the click below cannot count as a hit on the indicator: the whole label has
        // to start to the right of it.
        QVERIFY(label->geometry().left() > second->IndicatorRect().right());
        // The event is delivered to the label, not to the button, and the position is in the
        // label's own coordinates. The button can only become checked if the click on the label is
        // carried over to it.
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() / 3, label->height() / 2));
        QVERIFY(second->isChecked());
        // Exactly one signal: a count of 2 would mean that a single click was handled twice, once
        // by way of the label and once by the button.
        QCOMPARE(clicked.count(), 1);
        // This click goes to the button itself, 5 pixels from its right edge, so the area far from
        // the indicator must react too. Checking the first button must also uncheck the second.
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(first->width() - 5, first->height() / 2));
        QVERIFY(first->isChecked());
        QVERIFY(!second->isChecked());
    }

    void longTextWrapsWithTheIndicatorOnTheFirstLine()
    {
        QWidget area;
        auto* layout = new QVBoxLayout(&area);
        // Without margins the button gets the full 180 pixels of the narrow window.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new CRadioButton(&area);
        button->SetText(QStringLiteral("A very long answer that cannot fit on one line of this narrow list and so "
                                       "must wrap over several lines of text"));
        layout->addWidget(button);
        // Takes up the spare height. Otherwise the button could be stretched towards 300 pixels
        // and pass the three-line check without wrapping its text.
        layout->addStretch(1);
        area.resize(180, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // A size is invalid when either side is negative, so the button must not report a
        // preferred size of its own.
        QVERIFY(!button->sizeHint().isValid());
        // Measured with the label's own font, which the style sheet may have changed. With a line
        // of 16 pixels, the button must be at least 48 high.
        const int line = QFontMetrics(button->GetLabel()->font()).height();
        QVERIFY2(button->height() >= 3 * line, qPrintable(QString::number(button->height())));
        const QRect indicator = button->IndicatorRect();
        QVERIFY(indicator.height() > 0);
        // Compares the indicator's centre with the middle of the first line. For a line height of
        // 16 the centre may lie between 6 and 10; an indicator centred in a 48 pixel button would
        // sit near 24 and fail.
        QVERIFY2(qAbs(indicator.center().y() - line / 2) <= 2, qPrintable(QString::number(indicator.center().y())));
        QCOMPARE(indicator.width(), 14);
    }

    // Qt Test pairs this with placeholder() by the _data suffix and runs that test once for each
    // row, so the two names must change together.
    void placeholder_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("CTextEdit") << false;
        QTest::newRow("CPlainTextEdit") << true;
    }
    void placeholder()
    {
        // The name and type must match the column added in placeholder_data().
        QFETCH(bool, plain);
        QWidget holder;
        QAbstractScrollArea* editor = nullptr;
        // Exactly one of these two is set, and the editor pointer refers to the same object. The
        // shared base class has neither setPlainText() nor the placeholder methods, so those calls
        // go through the typed pointer.
        CTextEdit* rich = nullptr;
        CPlainTextEdit* simple = nullptr;
        if (plain)
            editor = simple = new CPlainTextEdit(&holder);
        else
            editor = rich = new CTextEdit(&holder);
        editor->setGeometry(0, 0, 300, 70);
        holder.resize(300, 70);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        auto setText = [&](const QString& text) {
            if (rich)
                rich->setPlainText(text);
            else
                simple->setPlainText(text);
        };
        // Takes a fresh picture on each call, and of the viewport only, so the frame around the
        // editor does not enter the comparisons.
        auto grab = [&] { return editor->viewport()->grab().toImage(); };
        // Must be taken before a placeholder is set, because it is the reference for an empty box.
        const QImage bare = grab();
        if (rich)
            rich->SetPlaceholder(QStringLiteral("Tell us"));
        else
            simple->SetPlaceholder(QStringLiteral("Tell us"));
        // The built-in Qt placeholder holds a single blank, so the visible text has to come from
        // the class's own placeholder.
        if (simple)
            QCOMPARE(simple->placeholderText(), QStringLiteral(" "));
        editor->viewport()->update();
        const QImage shown = grab();
        QVERIFY(shown != bare);
        if (rich) {
            // Painted from the right even in a left-to-right program.
            const QPair<int, int> ink = InkColumns(shown, bare);
            // Checking the leftmost inked column is enough to put all of the ink in the right
            // half. Both numbers are in image pixels, so display scaling does not matter.
            QVERIFY2(ink.first > shown.width() / 2, qPrintable(QString::number(ink.first)));
        }
        // A single blank draws nothing visible but still counts as text, so the placeholder has to
        // vanish.
        setText(QStringLiteral(" "));
        // The expected image is the same box with its placeholder removed for a moment. The lambda
        // puts the text back before it returns, so it does not matter which argument is evaluated
        // first, and the last check below still has a placeholder to find.
        QCOMPARE(grab(), [&] {
            const QString keep = rich ? rich->GetPlaceholder() : simple->GetPlaceholder();
            if (rich)
                rich->SetPlaceholder(QString());
            else
                simple->SetPlaceholder(QString());
            const QImage withoutPlaceholder = grab();
            if (rich)
                rich->SetPlaceholder(keep);
            else
                simple->SetPlaceholder(keep);
            return withoutPlaceholder;
        }());
        setText(QString());
        // Clearing the text must bring the placeholder back, pixel for pixel as it was first
        // drawn.
        QCOMPARE(grab(), shown);
    }

    void form()
    {
        // A plain main window without a name, so the object name and title checked below come from
        // setupUi() alone.
        QMainWindow window;
        Ui_CUnstallDlg ui;
        ui.setupUi(&window);
        QCOMPARE(window.objectName(), QStringLiteral("CUnstallDlg"));
        QCOMPARE(window.windowTitle(), QStringLiteral("CUnstallDlg"));
        QCOMPARE(window.size(), QSize(730, 490));
        QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));

        // Spellings such as "unistall" and "questinons" are part of the contract: lookups by
        // object name need the exact string, so a name changed in only one place is no longer
        // found. The second value is a class name for inherits(), which also accepts derived
        // classes.
        const QList<QPair<const char*, const char*>> objects{{"frame_left", "QFrame"},
                                                             {"frame_right", "QFrame"},
                                                             {"label_logo", "QLabel"},
                                                             {"label_appName", "QLabel"},
                                                             {"pushButton_closeEx", "QPushButton"},
                                                             {"stackedWidget_left", "QStackedWidget"},
                                                             {"page_confirm", "QWidget"},
                                                             {"label_confirmTitle", "QLabel"},
                                                             {"label_image", "QLabel"},
                                                             {"pushButton_upgrade", "QPushButton"},
                                                             {"pushButton_buynow", "QPushButton"},
                                                             {"page_uninstalling", "QWidget"},
                                                             {"label_uninstalling", "QLabel"},
                                                             {"progressBar_unistall", "QProgressBar"},
                                                             {"label_time", "QLabel"},
                                                             {"label_uninstallFinishImage", "QLabel"},
                                                             {"label_uninstallFinish", "QLabel"},
                                                             {"label_contactus", "QLabel"},
                                                             {"stackedWidget_right", "QStackedWidget"},
                                                             {"page_questinons", "QWidget"},
                                                             {"label_questionTitle", "QLabel"},
                                                             {"scrollArea", "QScrollArea"},
                                                             {"widget_question", "QWidget"},
                                                             {"pushButton_continue", "QPushButton"},
                                                             {"pushButton_cancel", "QPushButton"},
                                                             {"page_moreProducts", "QWidget"},
                                                             {"label_productTitle", "QLabel"},
                                                             {"pushButton_close", "QPushButton"},
                                                             {"widget_product", "CMoreProductWidget"}};
        for (const auto& object : objects) {
            QObject* found = window.findChild<QObject*>(QString::fromLatin1(object.first));
            QVERIFY2(found, object.first);
            QVERIFY2(found->inherits(object.second), object.first);
        }
        const QStringList layouts{"horizontalLayout_mainLayout",
                                  "verticalLayout_left",
                                  "horizontalLayout_2",
                                  "horizontalLayout_10",
                                  "verticalLayout_8",
                                  "verticalLayout_2",
                                  "verticalLayout_image",
                                  "horizontalLayout_4",
                                  "verticalLayout_6",
                                  "verticalLayout_5",
                                  "horizontalLayout",
                                  "horizontalLayout_7",
                                  "verticalLayout_4",
                                  "horizontalLayout_5",
                                  "horizontalLayout_3",
                                  "verticalLayout_right",
                                  "verticalLayout_7",
                                  "horizontalLayout_questionTitle",
                                  "horizontalLayout_questionArea",
                                  "horizontalLayout_6",
                                  "verticalLayout_3",
                                  "horizontalLayout_productTitle",
                                  "horizontalLayout_9",
                                  "verticalLayout",
                                  "horizontalLayout_moreProduct"};
        for (const QString& name : layouts)
            QVERIFY2(window.findChild<QLayout*>(name), qPrintable(name));

        // Pins the page order in both stacks, so that code which switches pages by number keeps
        // reaching the right one, and the first page of each is the one shown at the start.
        QCOMPARE(ui.stackedWidget_left->indexOf(ui.page_confirm), 0);
        QCOMPARE(ui.stackedWidget_left->indexOf(ui.page_uninstalling), 1);
        QCOMPARE(ui.stackedWidget_right->indexOf(ui.page_questinons), 0);
        QCOMPARE(ui.stackedWidget_right->indexOf(ui.page_moreProducts), 1);
        QCOMPARE(ui.stackedWidget_left->currentIndex(), 0);
        QCOMPARE(ui.stackedWidget_right->currentIndex(), 0);
        // The search goes through all levels, so labels and buttons created inside nested widgets
        // must be empty as well. The object name is printed to show which one is not.
        for (QLabel* label : window.findChildren<QLabel*>())
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
            QVERIFY2(button->text().isEmpty(), qPrintable(button->objectName()));

        QCOMPARE(ui.horizontalLayout_mainLayout->contentsMargins(), QMargins(5, 5, 5, 5));
        QCOMPARE(ui.verticalLayout_right->contentsMargins(), QMargins(0, 20, 0, 20));
        QCOMPARE(ui.horizontalLayout_mainLayout->stretch(1), 1);
        QCOMPARE(ui.verticalLayout_2->stretch(1), 1);
        QCOMPARE(ui.verticalLayout_3->stretch(1), 1);
        // Read before the window is first shown, so the size has to come from the form and not
        // from a later layout pass.
        QCOMPARE(ui.label_image->size(), QSize(218, 200));
        QCOMPARE(ui.progressBar_unistall->value(), 100);
        QVERIFY(!ui.progressBar_unistall->isTextVisible());
        QCOMPARE(ui.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The content widget follows the width of the view. With the horizontal scroll bar
        // switched off, this is what makes long answers wrap instead of being cut off.
        QVERIFY(ui.scrollArea->widgetResizable());
        QCOMPARE(ui.scrollArea->widget(), ui.widget_question);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The widths add up to the window: 5 + 270 + 450 + 5 = 730, with no gap left between the
        // two frames.
        QCOMPARE(ui.frame_left->width(), 270);
        window.resize(1000, 490);
        // The new layout may arrive only through the event loop, so the value is polled. At 1000
        // pixels there are 990 inside the margins, yet the left frame stays at 270 and the right
        // one may not grow past 450.
        QTRY_COMPARE(ui.frame_left->width(), 270);
        QVERIFY(ui.frame_right->width() <= 450);
        window.resize(730, 490);
        // Going back to the first size must restore the first widths, so the wider layout leaves
        // nothing behind.
        QTRY_COMPARE(ui.frame_left->width(), 270);
        QCOMPARE(ui.frame_right->width(), 450);
        // Renders the visible widgets once more, so that warnings raised while painting are
        // collected before the loop below reads them. That loop rejects only those mentioning
        // "style" or "parse", in any case; others are let through.
        window.grab();
        // Every warning since the sheet was set: a rule Qt cannot parse is reported once.
        for (const QString& warning : qAsConst(g_warnings))
            QVERIFY2(!warning.contains(QLatin1String("style"), Qt::CaseInsensitive)
                         && !warning.contains(QLatin1String("parse"), Qt::CaseInsensitive),
                     qPrintable(warning));
    }
};

// Creates the application object before the test object runs, which initTestCase() needs for qApp.
// The moc file is included below because the class with Q_OBJECT is declared in a source file, not
// in a header.
QTEST_MAIN(TestUninstallerControls)
#include "tst_uninstaller_controls.moc"

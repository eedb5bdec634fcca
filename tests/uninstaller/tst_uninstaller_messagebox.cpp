// The uninstaller's message box: which buttons the flags show, what each returns, how it
// paints its panel and shadow, right-to-left for Arabic, dragging, and renders to look at.
#include "CLanguageManager.h"
#include "CMessageBox.h"
#include "DialogAnswerer.h"
#include "ResPaths.h"
#include "TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTitle = QStringLiteral("Uninstall");
// Both texts are also compared with the labels that flags() reads back from the box.
const QString kText = QStringLiteral("Are you sure to completely remove Cantora and all its components?");

QString RenderDir()
{
    // Found from the folder of the test program, so the current directory does not matter.
    return QDir(TestPaths::BinDir() + QStringLiteral("/../test-renders/uninstaller")).absolutePath();
}

// A box as information() (fixed false) or question() (fixed true) shows it, without running it.
void Prepare(CMessageBox& box, int flags, bool fixed)
{
    // Walks the single bits from Ok (0x400) upwards. 0x404000 makes two calls of ShowButton(),
    // with 0x4000 and then with 0x400000.
    for (qint64 bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (flags & bit)
            box.ShowButton(static_cast<int>(bit));
    }
    // SetFixedSize ties the box to its layout's size hint; SetNoConstraint leaves its size to be
    // set from outside, as UpdateSize() needs.
    box.layout()->setSizeConstraint(fixed ? QLayout::SetFixedSize : QLayout::SetNoConstraint);
    // Shown without an event loop of its own, so the test goes on and can look at the box.
    box.show();
}

bool Render(CMessageBox& box, const QString& name)
{
    // Saving does not create folders. mkpath() makes the missing ones and also succeeds when they
    // exist.
    QDir().mkpath(RenderDir());
    const QString path = RenderDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = box.grab().save(path);
    qInfo() << "render:" << path;
    return ok;
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons)
{
    // A move is caused by no button; which ones are held is told separately through buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global position is worked out from where the widget is now, and sendEvent() delivers at
    // once, so a test can read the new position directly afterwards.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestUninstallerMessageBox : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Selects a language as an installation does, through a file with its name, and then checks
    // that this name was taken over. The language manager is shared by the whole process, so the
    // choice holds for later tests.
    void LoadLanguage(const QByteArray& name)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("install/language")));
        QFile file(m_dir.filePath(QStringLiteral("install/language/language")));
        // Opening for writing empties the file, so "Arabic" replaces "English" instead of
        // following it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(name), qint64(name.size()));
        // Closing writes out the buffered bytes; the manager would otherwise read an empty file.
        file.close();
        CLanguageManager::GetInstance().LoadLanguage(m_dir.filePath(QStringLiteral("install")), QLocale::c());
        QCOMPARE(CLanguageManager::GetInstance().GetLanguage(), QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile sheet(GetQssResPath() + QStringLiteral("/ZQUninstaller.qss"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        // Set for the whole application before the first box is built, so that every box in these
        // tests is styled by it.
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        // The button captions expected in flags_data() are the English ones.
        LoadLanguage("English");
    }

    void cleanupTestCase() { m_dir.setAutoRemove(!QTest::currentTestFailed()); }

    void flags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("buttons"); // visible, in order
        QTest::addColumn<QString>("press");       // object name, or "Esc"
        QTest::addColumn<int>("result");
        const QStringList yes{QStringLiteral("Yes")};
        const QStringList both{QStringLiteral("Yes"), QStringLiteral("Cancel")};
        // The codes are those of QMessageBox: 0x400 Ok, 0x4000 Yes, 0x10000 No, 0x400000 Cancel.
        QTest::newRow("Ok") << 0x400 << yes << "pushButton_OK" << 0x400;
        // Ok and Yes share one button, captioned "Yes", which returns Ok whichever was asked for.
        // A caller must not compare the result with Yes.
        QTest::newRow("Yes returns Ok") << 0x4000 << yes << "pushButton_OK" << 0x400;
        QTest::newRow("Yes|Cancel, left") << 0x404000 << both << "pushButton_OK" << 0x400;
        QTest::newRow("Yes|Cancel, right") << 0x404000 << both << "pushButton_Cancel" << 0x400000;
        // No likewise brings up the Cancel button and returns its code.
        QTest::newRow("No shows Cancel") << 0x10000 << QStringList{QStringLiteral("Cancel")} << "pushButton_Cancel"
                                         << 0x400000;
        QTest::newRow("Yes|Cancel, Esc") << 0x404000 << both << "Esc" << 0;
        // A flag without a button of its own shows none; Esc still closes the box and gives 0,
        // which differs from the code of Cancel.
        QTest::newRow("Save: no button, Esc") << 0x800 << QStringList() << "Esc" << 0;
        QTest::newRow("none, Esc") << 0 << QStringList() << "Esc" << 0;
    }
    void flags()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, result);
        // Both ways of asking have to show and return the same; they differ in how the box is
        // sized.
        for (const bool asQuestion : {false, true}) {
            // Has to be armed before the call below, which does not return until the box is
            // closed.
            CDialogAnswerer answerer;
            if (press == QLatin1String("Esc"))
                answerer.pressKey(Qt::Key_Escape, "CMessageBox");
            else
                answerer.clickButtonNamed(press, "CMessageBox");
            const int got = asQuestion ? CMessageBox::question(nullptr, kTitle, kText, flags)
                                       : CMessageBox::information(nullptr, kTitle, kText, flags);
            // Checked before the result, so that a box nobody answered is reported as such and not
            // as a wrong code.
            QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
            QCOMPARE(got, result);
            // value() gives an empty record if no box was seen, where at() would stop the program.
            const STDialogSeen seen = answerer.seen().value(0);
            QCOMPARE(seen.buttons, buttons);
            QCOMPARE(seen.labels, (QStringList{kTitle, kText}));
            // The title given by the caller appears as a label inside the frameless box; the
            // window's own title stays "Dialog".
            QCOMPARE(seen.windowTitle, QStringLiteral("Dialog"));
        }
    }

    void properties()
    {
        CMessageBox box(nullptr, kTitle, kText);
        QCOMPARE(box.objectName(), QStringLiteral("CMessageBox"));
        QCOMPARE(box.shadowColor(), QColor(0, 0, 0, 50));
        QCOMPARE(box.bkColor(), QColor(Qt::white));
        QCOMPARE(box.linkColor(), QColor(QStringLiteral("#3EBAFA")));
        QCOMPARE(box.radiusSize(), 10);
        QCOMPARE(box.shadowWidth(), 5);
        QCOMPARE(box.size(), QSize(380, 194));
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!box.windowIcon().availableSizes().isEmpty());
        // The margins follow the shadow's width, which keeps the contents off the shadow.
        box.setShadowWidth(8);
        QCOMPARE(box.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
        // Innermost ring first.
        QList<int> alphas;
        // The shadow fades outwards, from 44 beside the panel to 4 at the edge.
        for (int i = 0; i < 5; ++i)
            alphas << CMessageBox::RingAlpha(5, i);
        QCOMPARE(alphas, (QList<int>{44, 24, 16, 10, 4}));
    }

    void shadowAndPanel()
    {
        CMessageBox box(nullptr, kTitle, kText);
        Prepare(box, 0x400, false);
        const QImage shadowed = box.grab().toImage();
        const int midX = shadowed.width() / 2;
        // With a shadow the outer edge is a faint ring, the panel white inside it.
        QVERIFY2(qAlpha(shadowed.pixel(midX, 0)) < 60, qPrintable(QString::number(qAlpha(shadowed.pixel(midX, 0)))));
        // y 6 is just past a shadow of the default width 5. A QColor made from a pixel drops its
        // alpha, so this compares the colour alone; transparency is checked with qAlpha().
        QCOMPARE(QColor(shadowed.pixel(midX, 6)), QColor(Qt::white));

        // The same box is grabbed again after the change, and grabbing paints it afresh.
        box.setShadowWidth(0);
        const QImage flat = box.grab().toImage();
        // Without one the panel reaches the edge; its rounded corners stay clear.
        QCOMPARE(QColor(flat.pixel(midX, 0)), QColor(Qt::white));
        QCOMPARE(QColor(flat.pixel(0, flat.height() / 2)), QColor(Qt::white));
        QCOMPARE(qAlpha(flat.pixel(0, 0)), 0);
    }

    void pressAtTheCornerDoesNotDrag()
    {
        CMessageBox box(nullptr, kTitle, kText);
        Prepare(box, 0x400, false);
        box.move(100, 100);
        const QPoint start = box.pos();
        // (0, 0) is a special start: the move that follows must leave the box where it is.
        SendMouse(&box, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton);
        SendMouse(&box, QEvent::MouseMove, QPoint(30, 40), Qt::LeftButton);
        SendMouse(&box, QEvent::MouseButtonRelease, QPoint(30, 40), Qt::NoButton);
        QCOMPARE(box.pos(), start);

        // The same distance from another start does drag: from (20, 20) to (50, 60) moves the box
        // by (30, 40).
        SendMouse(&box, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
        SendMouse(&box, QEvent::MouseMove, QPoint(50, 60), Qt::LeftButton);
        SendMouse(&box, QEvent::MouseButtonRelease, QPoint(50, 60), Qt::NoButton);
        QCOMPARE(box.pos(), start + QPoint(30, 40));
    }

    void updateSizeFitsTheText()
    {
        // Three copies of the sentence make the text long enough to press against the upper limit
        // of the width.
        CMessageBox box(nullptr, kTitle, kText + QLatin1Char(' ') + kText + QLatin1Char(' ') + kText);
        Prepare(box, 0x404000, false);
        box.UpdateSize();
        const int sw = QGuiApplication::primaryScreen()->availableSize().width();
        // On a screen 1920 wide the limit is min(1440, 500) = 500; one of 1024 or less may be
        // filled completely.
        QVERIFY2(box.width() <= (sw <= 1024 ? sw : std::min(sw - 480, 500)), qPrintable(QString::number(box.width())));
        // At 1920 the lower limit is min(960, 380) = 380. Half the screen counts only below 760.
        QVERIFY(box.width() >= std::min(sw / 2, 380));
        // The height must cover the layout's minimum, or the wrapped text would be cut off.
        QVERIFY(box.height() >= box.layout()->totalMinimumSize().height());
    }

    void renders()
    {
        {
            // An empty title, so the picture shows the box with its text alone.
            CMessageBox box(nullptr, QString(),
                            CLanguageManager::GetInstance().Translate(QStringLiteral(
                                "The program is running, please close the program and then uninstall it.")));
            Prepare(box, 0x400, false);
            QVERIFY(Render(box, QStringLiteral("messagebox-information")));
        }
        {
            CMessageBox box(nullptr, kTitle, kText);
            Prepare(box, 0x404000, true);
            // Ok on the left, Cancel on the right.
            QVERIFY(box.findChild<QPushButton*>(QStringLiteral("pushButton_OK"))->x()
                    < box.findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"))->x());
            QVERIFY(Render(box, QStringLiteral("messagebox-question")));
        }
    }

    // Last: the language stays Arabic afterwards.
    void arabicIsRightToLeft()
    {
        LoadLanguage("Arabic");
        CLanguageManager& language = CLanguageManager::GetInstance();
        // The translation is looked up with the X still in it; the product's name goes in
        // afterwards, because a sentence with the name would not be the key.
        const QString text =
            language.Translate(QStringLiteral("Are you sure to completely remove X and all its components?"))
                .replace(QLatin1Char('X'), QStringLiteral("Cantora"));
        CMessageBox box(nullptr, language.Translate(QStringLiteral("Uninstall")), text);
        Prepare(box, 0x404000, true);
        QCOMPARE(box.layoutDirection(), Qt::RightToLeft);
        auto* ok = box.findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
        auto* cancel = box.findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
        QCOMPARE(ok->text(), QStringLiteral("نعم"));
        QCOMPARE(cancel->text(), QStringLiteral("إلغاء"));
        // Mirrored against renders(): Ok is now on the right and Cancel on the left.
        QVERIFY(ok->x() > cancel->x());
        auto* title = box.findChild<QLabel*>(QStringLiteral("label_title"));
        // The title has moved to the right half as well.
        QVERIFY(title->x() > box.width() / 2);
        QVERIFY(Render(box, QStringLiteral("messagebox-question-arabic")));

        CDialogAnswerer answerer;
        answerer.clickButtonNamed(QStringLiteral("pushButton_OK"), "CMessageBox");
        // The language changes captions and sides, not codes: the Ok button still returns 0x400.
        QCOMPARE(CMessageBox::question(nullptr, box.windowTitle(), text, 0x404000), 0x400);
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
    }
};

// Supplies the QApplication for the boxes and runs the slots in declared order, so the switch to
// Arabic comes after the tests that expect English.
QTEST_MAIN(TestUninstallerMessageBox)
#include "tst_uninstaller_messagebox.moc"

// The voice card form: its parts, and a release that stays on the card.
#include "CRoundedImage.h"
#include "CSoundEffectCard.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Stands in as the parent of a card. Qt hands a mouse event that a child ignores on to its parent,
// so a release the card does not keep for itself is counted here.
class CReleaseCounter : public QWidget
{
public:
    int releases = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        ++releases;
        QWidget::mouseReleaseEvent(event);
    }
};
} // namespace

class TestSoundEffectCard : public QObject
{
    Q_OBJECT

private slots:
    void formParts();
    void portraitTakesTheHeightTheLabelsLeave();
    void releaseStaysOnTheCard();
};

void TestSoundEffectCard::formParts()
{
    CSoundEffectCard card;
    QCOMPARE(card.objectName(), QStringLiteral("CSoundEffectCard"));
    QCOMPARE(card.windowTitle(), QStringLiteral("CSoundEffectCard"));
    QCOMPARE(card.size(), QSize(544, 463));
    auto* image = card.findChild<CRoundedImage*>(QStringLiteral("image"));
    QVERIFY(image);
    QCOMPARE(image->parentWidget(), &card);
    for (const char* name : {"label_2", "label_3"}) {
        auto* label = card.findChild<QLabel*>(QLatin1String(name));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("TextLabel"));
    }
    auto* outer = card.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout_2"));
    QVERIFY(outer);
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins(2, 2, 2, 2));
    // With stretch 1 against 0, the first item takes the spare height and the second keeps to what
    // it needs.
    QCOMPARE(outer->stretch(0), 1);
    QCOMPARE(outer->stretch(1), 0);
    auto* inner = card.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
    QVERIFY(inner);
    QCOMPARE(inner->spacing(), 6);
}

void TestSoundEffectCard::portraitTakesTheHeightTheLabelsLeave()
{
    CSoundEffectCard card;
    card.resize(200, 300);
    card.show();
    // The layout has placed the children once the window is shown, so the geometry is read only
    // after this.
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* image = card.findChild<CRoundedImage*>(QStringLiteral("image"));
    auto* last = card.findChild<QLabel*>(QStringLiteral("label_3"));
    QCOMPARE(image->geometry().top(), 2);
    // The width of 200 less the margin of 2 on either side.
    QCOMPARE(image->width(), 196);
    // Subtracts margins, both labels and one spacing, then allows 30 pixels of slack. With labels
    // 16 high, the image must exceed 228.
    QVERIFY(image->height() > 300 - 2 * 2 - 2 * last->height() - 6 - 30);
    QVERIFY(last->geometry().bottom() <= 300 - 2);
}

void TestSoundEffectCard::releaseStaysOnTheCard()
{
    CReleaseCounter parent;
    parent.resize(300, 300);
    // The parent owns the card and deletes it.
    auto* card = new CSoundEffectCard(&parent);
    card->setGeometry(10, 10, 200, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QCOMPARE(parent.releases, 0);
    // This point lies outside the card, which ends at 209, so the parent gets the release itself.
    // It proves that the counter works and that the zero above means something.
    QTest::mouseClick(&parent, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    QCOMPARE(parent.releases, 1);
}

QTEST_MAIN(TestSoundEffectCard)
#include "tst_soundeffectcard.moc"

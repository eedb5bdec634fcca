/*
 * Builds, shows and paints a frameless modal message box. The static functions go through Run,
 * which creates the box on the stack, shows the buttons the flags ask for and blocks in exec until
 * the dialog is closed. The window is translucent, so paintEvent draws the panel and its shadow,
 * and with no title bar the mouse handlers do the moving. showEvent places the box, while
 * UpdateSize fits it to its text and works only once it is visible.
 */
#include "CMessageBox.h"

#include "CLanguageManager.h"
#include "ResPaths.h"
#include "ui_CMessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QtDebug>
#include <QtMath>

#include <algorithm>

static_assert(CMessageBox::kResultYes == QMessageBox::Ok && CMessageBox::kResultCancel == QMessageBox::Cancel,
              "the buttons return QMessageBox's values");
static_assert(CMessageBox::kFlagOk == QMessageBox::Ok
                  && CMessageBox::kFlagsYesCancel == (QMessageBox::Yes | QMessageBox::Cancel),
              "the callers pass QMessageBox's flags");

CMessageBox::CMessageBox(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent)
    , m_pUi(new Ui::CMessageBox)
{
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(GetResRootPath() + QStringLiteral("/uninstaller.ico")));

    m_shadowColor = QColor(0, 0, 0, 50);
    m_bkColor = QColor(Qt::white);
    m_linkColor = QColor(QStringLiteral("#3EBAFA"));
    m_radiusSize = 10;
    m_shadowWidth = 5;

    m_pUi->label_title->setText(title);
    m_pUi->label_content->setText(text);
    m_pUi->pushButton_OK->hide();
    m_pUi->pushButton_Cancel->hide();

    const CLanguageManager& language = CLanguageManager::GetInstance();
    m_pUi->pushButton_OK->setText(language.Translate(QStringLiteral("Yes")));
    m_pUi->pushButton_Cancel->setText(language.Translate(QStringLiteral("Cancel")));

    if (language.IsArabic())
        setLayoutDirection(Qt::RightToLeft);
}

CMessageBox::~CMessageBox()
{
    delete m_pUi;
}

void CMessageBox::on_pushButton_OK_clicked()
{
    done(kResultYes);
}

void CMessageBox::on_pushButton_Cancel_clicked()
{
    done(kResultCancel);
}

void CMessageBox::ShowButton(int flag)
{
    switch (flag) {
    case QMessageBox::Ok:
    case QMessageBox::Yes: m_pUi->pushButton_OK->show(); break;
    case QMessageBox::No:
    case QMessageBox::Cancel: m_pUi->pushButton_Cancel->show(); break;
    default: break;
    }
}

int CMessageBox::Run(QWidget* parent, const QString& title, const QString& text, int flags, bool fixedSize)
{
    CMessageBox box(parent, title, text);
    // Each standard button is one bit, so the flags are tested bit by bit. 0x404000 holds 0x4000
    // (Yes), which shows the OK button, and 0x400000 (Cancel), which shows the Cancel button.
    for (qint64 bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (flags & bit)
            box.ShowButton(static_cast<int>(bit));
    }
    // SetFixedSize ties the box to the layout's size hint, so the user can't resize it;
    // SetNoConstraint leaves the size free.
    box.layout()->setSizeConstraint(fixedSize ? QLayout::SetFixedSize : QLayout::SetNoConstraint);
    return box.exec();
}

int CMessageBox::information(QWidget* parent, const QString& title, const QString& text, int flags)
{
    return Run(parent, title, text, flags, false);
}

int CMessageBox::question(QWidget* parent, const QString& title, const QString& text, int flags)
{
    return Run(parent, title, text, flags, true);
}

void CMessageBox::setShadowColor(const QColor& color)
{
    m_shadowColor = color;
    update();
}

void CMessageBox::setBkColor(const QColor& color)
{
    m_bkColor = color;
    update();
}

void CMessageBox::setLinkColor(const QColor& color)
{
    m_linkColor = color;
}

void CMessageBox::setRadiusSize(int radius)
{
    m_radiusSize = radius;
    update();
}

void CMessageBox::setShadowWidth(int width)
{
    m_shadowWidth = width;
    // The margins keep the content off the band in which the shadow is painted.
    layout()->setContentsMargins(width, width, width, width);
    update();
}

int CMessageBox::RingAlpha(int shadowWidth, int ring)
{
    // Falls quickly near the panel and more slowly outwards: a width of 5 gives 44, 24, 16, 10 and
    // 4 for rings 0 to 4.
    return static_cast<int>((qSqrt(shadowWidth) - qSqrt(ring)) * 20);
}

void CMessageBox::paintEvent(QPaintEvent* event)
{
    const int w = m_shadowWidth;
    const int r = m_radiusSize;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath panel;
    panel.setFillRule(Qt::WindingFill);
    panel.addRoundedRect(QRectF(w, w, width() - 2 * w, height() - 2 * w), r, r);
    painter.fillPath(panel, QBrush(m_bkColor));

    if (w == 1) {
        painter.setPen(m_shadowColor);
        painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), r, r);
    } else if (w > 1) {
        // Ring 0 lies on the panel's edge and each next one a pixel further out; for a width of 5
        // the insets run from 5 down to 1. The computed alpha replaces that of m_shadowColor,
        // which counts only for a width of 1.
        for (int i = 0; i < w; ++i) {
            QColor color = m_shadowColor;
            color.setAlpha(RingAlpha(w, i));
            painter.setPen(color);
            const int inset = w - i;
            QPainterPath ring;
            ring.addRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), r, r);
            painter.drawPath(ring);
        }
    }
    painter.end();
    QDialog::paintEvent(event);
}

void CMessageBox::showEvent(QShowEvent* event)
{
    // Done once, on the first show with a parent. The box is centred on the first main window
    // found, which need not be that parent.
    if (m_bCentrePending && parentWidget()) {
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        for (QWidget* widget : topLevels) {
            if (qobject_cast<QMainWindow*>(widget)) {
                QRect rect(QPoint(0, 0), size());
                rect.moveCenter(widget->geometry().center());
                setGeometry(rect);
                break;
            }
        }
        m_bCentrePending = false;

        QPoint position = pos();
        position.setX(std::max(0, position.x()));
        position.setY(std::max(0, position.y()));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize available = screen->availableSize();
            // Pulls the box back from the right edge: 400 wide at x 1600 it would end at 2000, so
            // with 1920 pixels available x becomes 1520.
            if (position.x() + width() >= available.width())
                position.setX(available.width() - width());
            if (position.y() + height() >= available.height())
                position.setY(available.height() - height());
        }
        move(position);
    }
    QDialog::showEvent(event);
}

void CMessageBox::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton)
        m_dragOffset = event->pos();
    QDialog::mousePressEvent(event);
}

void CMessageBox::mouseMoveEvent(QMouseEvent* event)
{
    // A null offset means no drag is under way. With the box at (100,100), a press at (20,10) and
    // the pointer now at (25,10) inside it, the box moves to (105,100), which keeps the pressed
    // spot under the pointer.
    if (event->buttons() == Qt::LeftButton && !m_dragOffset.isNull())
        move(mapToGlobal(QPoint(0, 0)) + event->pos() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void CMessageBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset = QPoint(0, 0);
    QDialog::mouseReleaseEvent(event);
}

int CMessageBox::LayoutMinimumWidth()
{
    // Brings the layout up to date, or a word-wrap change just made might not show in the minimum
    // size.
    layout()->activate();
    return layout()->totalMinimumSize().width();
}

void CMessageBox::UpdateSize()
{
    if (!isVisible())
        return;
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int sw = screen->availableSize().width();
    // With 1920 pixels available the hard limit is 500 and the soft one 380; with 1024 or fewer
    // the box may take the whole width.
    const int hardLimit = sw <= 1024 ? sw : std::min(sw - 480, 500);
    const int softLimit = std::min(sw / 2, 380);

    // Measured unwrapped first, so a short text stays on one line. Past the soft limit wrapping is
    // turned on, and the box gets that width, or more, up to the hard limit, if its content can't
    // shrink so far.
    m_pUi->label_content->setWordWrap(false);
    int width = LayoutMinimumWidth();
    if (width > softLimit) {
        m_pUi->label_content->setWordWrap(true);
        width = std::min(std::max(softLimit, LayoutMinimumWidth()), hardLimit);
    }
    const int titleWidth = std::min(
        QFontMetrics(m_pUi->label_title->font()).horizontalAdvance(m_pUi->label_title->text()) + 50, hardLimit);
    width = std::max(width, titleWidth);

    layout()->activate();
    qDebug() << "hasHeightForWidth" << layout()->hasHeightForWidth();
    // A wrapped text grows taller as the box gets narrower, so the height is asked for the final
    // width.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalMinimumSize().height();
    resize(width, height);
    // Drops the layout pass queued by the changes above, so that it can't run after the new size
    // is set.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}

#include "CToolTip.h"

#include "CSingleton.h"
#include "MainView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

const QColor kBubbleColor(54, 52, 73, 255);
// The bubble's top-left corner relative to the cursor.
const QPoint kCursorOffset(-20, 20);
// The arrow: its tip 5 px right of the cursor where the bubble is not slid; 5 px wide to the
// left of the tip and 7 px to the right, 8 px high, its tip 2 px inside the bubble.
constexpr int kTipFromCursor = 5;
constexpr int kArrowLeft = 5;
constexpr int kArrowRight = 7;
constexpr int kArrowEdge = 2;
constexpr int kArrowHeight = 8;
// The body: 5 px in from the sides, 25 px high, its corners rounded by 5 px.
constexpr int kBodyInset = 5;
constexpr int kBodyHeight = 25;
constexpr int kBodyRadius = 5;
constexpr int kBodyTop = kArrowEdge + kArrowHeight;

} // namespace

CToolTip* CToolTip::GetInstance(QWidget* /*parent*/)
{
    // Only a main window that already exists: making one from here would re-enter its
    // constructor when a tooltip is asked for while the window is being built. A bubble that
    // died with its parent is made anew.
    return CSingleton<CToolTip>::Instance<QWidget>(CSingleton<MainView>::Existing());
}

CToolTip* CToolTip::Existing()
{
    return CSingleton<CToolTip>::Existing();
}

CToolTip::CToolTip(QWidget* parent)
    : QDialog(parent)
{
    // A tool-tip window, frameless: window managers neither activate nor decorate it, so the
    // widget under the pointer keeps the focus and the main window stays active.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::ToolTip | Qt::FramelessWindowHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("CToolTip"));

    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName(QStringLiteral("tip_label"));
    m_pLabel->setStyleSheet(QStringLiteral("color:#FFFFFF;"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_pLabel);
    layout->setAlignment(Qt::AlignVCenter);
    m_textMargins = layout->contentsMargins();
    m_nArrowX = -kCursorOffset.x() + kTipFromCursor;
}

CToolTip::~CToolTip() = default;

void CToolTip::ShowTip(const QString& text)
{
    m_pLabel->setText(text);
    // Fit the bubble to this text: a longer text after a short one must not be cut, a
    // shorter one must not leave an empty tail.
    m_pLabel->adjustSize();
    if (layout()) {
        layout()->setContentsMargins(m_textMargins);
        layout()->activate();
    }
    resize(sizeHint());
    const QPoint cursor = QCursor::pos();
    const QPoint at = PlaceNear(cursor, size());
    AimArrow(cursor, at);
    move(at);
    update();
    m_pLabel->repaint();
    show();
    raise();
}

void CToolTip::AimArrow(const QPoint& cursor, const QPoint& at)
{
    // Slid left along the screen's edge, the arrow moves with the cursor, as far as the body's
    // straight edge reaches.
    const int lowest = kBodyInset + kBodyRadius + kArrowLeft;
    const int highest = qMax(lowest, width() - kBodyInset - kBodyRadius - kArrowRight);
    m_nArrowX = qBound(lowest, cursor.x() - at.x() + kTipFromCursor, highest);
    m_bArrowBelow = at.y() + height() <= cursor.y();
    if (!m_bArrowBelow || !layout())
        return;
    // The body moves to the bottom edge: the text moves with it.
    const int shift = (height() - kBodyTop - kBodyHeight) - kBodyTop;
    QMargins margins = m_textMargins;
    margins.setTop(qMax(0, margins.top() + shift));
    margins.setBottom(qMax(0, margins.bottom() - shift));
    layout()->setContentsMargins(margins);
    layout()->activate();
}

QPoint CToolTip::PlaceNear(const QPoint& cursor, const QSize& size)
{
    QPoint at = cursor + kCursorOffset;
    const QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return at;
    // A long name near an edge: the bubble slides along the edge rather than off the screen;
    // at the bottom it goes above the cursor.
    const QRect area = screen->availableGeometry();
    if (at.x() + size.width() > area.right() + 1)
        at.setX(area.right() + 1 - size.width());
    if (at.x() < area.left())
        at.setX(area.left());
    if (at.y() + size.height() > area.bottom() + 1)
        at.setY(cursor.y() - kCursorOffset.y() - size.height());
    if (at.y() + size.height() > area.bottom() + 1)
        at.setY(area.bottom() + 1 - size.height());
    if (at.y() < area.top())
        at.setY(area.top());
    return at;
}

QString CToolTip::Text() const
{
    return m_pLabel->text();
}

void CToolTip::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBubbleColor);
    // The body is 25 px high whatever the bubble's height: under the arrow when the arrow is on
    // top, above it when the bubble stands above the cursor.
    const int bodyTop = m_bArrowBelow ? height() - kBodyTop - kBodyHeight : kBodyTop;
    const int base = m_bArrowBelow ? bodyTop + kBodyHeight : bodyTop;
    const int tip = m_bArrowBelow ? height() - kArrowEdge : kArrowEdge;
    QPainterPath path;
    path.moveTo(m_nArrowX, tip);
    path.lineTo(m_nArrowX + kArrowRight, base);
    path.lineTo(m_nArrowX - kArrowLeft, base);
    path.lineTo(m_nArrowX, tip);
    path.closeSubpath();
    path.addRoundedRect(QRectF(kBodyInset, bodyTop, width() - 2 * kBodyInset, kBodyHeight), kBodyRadius, kBodyRadius,
                        Qt::AbsoluteSize);
    painter.drawPath(path);
}

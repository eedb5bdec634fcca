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
}

CToolTip::~CToolTip() = default;

void CToolTip::ShowTip(const QString& text)
{
    m_pLabel->setText(text);
    // Fit the bubble to this text: a longer text after a short one must not be cut, a
    // shorter one must not leave an empty tail.
    m_pLabel->adjustSize();
    if (layout())
        layout()->activate();
    resize(sizeHint());
    move(PlaceNear(QCursor::pos(), size()));
    m_pLabel->repaint();
    show();
    raise();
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
    QPainterPath path;
    // The arrow at the top left, then the body, which is 25 px high whatever the bubble's height.
    path.moveTo(25, 2);
    path.lineTo(32, 10);
    path.lineTo(20, 10);
    path.lineTo(25, 2);
    path.closeSubpath();
    path.addRoundedRect(QRectF(5, 10, width() - 10, 25), 5, 5, Qt::AbsoluteSize);
    painter.drawPath(path);
}

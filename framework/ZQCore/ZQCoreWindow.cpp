/*
 * Builds a frameless main window that paints its own panel and shadow and handles its own moving
 * and resizing. UpdateFrame is the centre: resize, show, state and child events lead to it,
 * directly or through a queued call, and it derives margins, title bar position and the maximise
 * button's look from the current window state. Presses on the title bar arrive through the event
 * filter, presses on the outer band through the window's own mouse handlers; both ask the window
 * system first and fall back to tracking the mouse. Events can arrive before the constructor has
 * built the title bar, so the event handlers test its pointers.
 */
#include "ZQCoreWindow.h"

#include "ZQApplicationInfo.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVariant>
#include <QWindow>

namespace {

constexpr int kTitleHeight = 40;
constexpr int kShadow = 5;
constexpr qreal kRadius = 8.0;
const QColor kPanelColour(0x1B, 0x1B, 0x24);

// The object name is what style sheet selectors and findChild go by. Without a focus policy, a
// click leaves the keyboard focus where it was in the content.
QPushButton* MakeTitleButton(QWidget* parent, const char* name, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(24, 24);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    return button;
}

// Qt evaluates style sheet selectors on dynamic properties when a widget is polished, so a changed
// property shows only after the style has been taken off and put on again.
void Repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

ZQCoreWindow::ZQCoreWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("ZQCoreWindow"));
    // Moves over the frame's own edge band, to show the resize cursors.
    setMouseTracking(true);
    // The order counts: BuildMenu connects to the menu button, UpdateTitleTexts fills the labels
    // and UpdateFrame reads the maximise button, all of which BuildTitleBar creates.
    BuildTitleBar();
    BuildMenu();
    UpdateTitleTexts();
    UpdateFrame();
}

ZQCoreWindow::~ZQCoreWindow() = default;

int ZQCoreWindow::ShadowMargin()
{
    return kShadow;
}

// Yields one edge, two adjoining edges for a corner, or none. With a width of 800 and a grip of 5,
// x from 0 to 4 is the left edge and x from 795 to 799 the right one. Left and top are tested
// first, so they win in a window too small to hold both bands.
Qt::Edges ZQCoreWindow::ResizeEdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (isMaximized() || isFullScreen() || !rect().contains(pos))
        return edges;
    // The band the panel leaves free (the shadow); children cover the rest.
    const int grip = kShadow;
    if (pos.x() < grip)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= width() - grip)
        edges |= Qt::RightEdge;
    if (pos.y() < grip)
        edges |= Qt::TopEdge;
    else if (pos.y() >= height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {
Qt::CursorShape CursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top left and bottom right lie on the falling diagonal and share one cursor; the other
        // two corners share the rising one. For example, left with bottom gives false and so
        // SizeBDiagCursor. Callers pass at least one edge, as an empty set would come out as
        // vertical.
        const bool falling = (edges & Qt::LeftEdge) ? bool(edges & Qt::TopEdge) : bool(edges & Qt::BottomEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}
} // namespace

void ZQCoreWindow::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = event->button() == Qt::LeftButton ? ResizeEdgesAt(event->pos()) : Qt::Edges();
    if (!edges) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    event->accept();
    // On success the window system runs the resize and m_resizeEdges stays empty, which keeps
    // mouseMoveEvent from resizing a second time.
    if (windowHandle() && windowHandle()->startSystemResize(edges))
        return;
    // These three values are the whole state of a resize by hand; non-empty edges mark it as
    // running until the left button is released.
    m_resizeEdges = edges;
    m_resizePress = event->globalPos();
    m_resizeStart = geometry();
}

void ZQCoreWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_resizeEdges && (event->buttons() & Qt::LeftButton)) {
        // Measured in global coordinates, since the window's own origin moves while the left or
        // top edge is dragged. The distance counts from the press and not from the last move, so
        // steps cut off by the size limits do not add up to an offset.
        const QPoint delta = event->globalPos() - m_resizePress;
        QRect target = m_resizeStart;
        const QSize least = minimumSize().expandedTo(QSize(1, 1));
        const QSize most = maximumSize();
        // The opposite edge stays put and the moving one is clamped. QRect's right() is left plus
        // width minus 1, hence the added 1: with left 100 and width 400, right is 499, and a
        // minimum width of 300 lets left go no further than 499 + 1 - 300 = 200.
        if (m_resizeEdges & Qt::LeftEdge)
            target.setLeft(qBound(target.right() + 1 - most.width(), target.left() + delta.x(),
                                  target.right() + 1 - least.width()));
        if (m_resizeEdges & Qt::RightEdge)
            target.setRight(qBound(target.left() + least.width() - 1, target.right() + delta.x(),
                                   target.left() + most.width() - 1));
        if (m_resizeEdges & Qt::TopEdge)
            target.setTop(qBound(target.bottom() + 1 - most.height(), target.top() + delta.y(),
                                 target.bottom() + 1 - least.height()));
        if (m_resizeEdges & Qt::BottomEdge)
            target.setBottom(qBound(target.top() + least.height() - 1, target.bottom() + delta.y(),
                                    target.top() + most.height() - 1));
        setGeometry(target);
        event->accept();
        return;
    }
    // Resize cursors appear only while no button is held, so dragging something across the band
    // does not change the cursor.
    const Qt::Edges edges = event->buttons() == Qt::NoButton ? ResizeEdgesAt(event->pos()) : Qt::Edges();
    if (edges)
        setCursor(CursorFor(edges));
    else
        unsetCursor();
    QMainWindow::mouseMoveEvent(event);
}

void ZQCoreWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizeEdges && event->button() == Qt::LeftButton) {
        m_resizeEdges = Qt::Edges();
        event->accept();
        return;
    }
    QMainWindow::mouseReleaseEvent(event);
}

void ZQCoreWindow::leaveEvent(QEvent* event)
{
    // During a resize by hand the pointer may run ahead of the window and leave it; the resize
    // cursor is kept until the drag is over.
    if (!m_resizeEdges)
        unsetCursor();
    QMainWindow::leaveEvent(event);
}

void ZQCoreWindow::BuildTitleBar()
{
    m_pTitleWidget = new QWidget(this);
    m_pTitleWidget->setObjectName(QStringLiteral("title_widget"));
    m_pTitleWidget->setFixedHeight(kTitleHeight);
    m_pTitleWidget->setAttribute(Qt::WA_StyledBackground);
    // The bar is a plain QWidget, so its presses, moves and double-clicks are handled in this
    // window's eventFilter, which keeps working when a subclass moves the bar into its own layout.
    m_pTitleWidget->installEventFilter(this);

    auto* row = new QHBoxLayout(m_pTitleWidget);
    row->setObjectName(QStringLiteral("title_hlayout"));
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(0);

    m_pTitleLayout1 = new QHBoxLayout;
    m_pTitleLayout1->setObjectName(QStringLiteral("title_hlayout1"));
    m_pTitleLayout1->setSpacing(8);
    m_pLabelLogo = new QLabel(m_pTitleWidget);
    m_pLabelLogo->setObjectName(QStringLiteral("title_logo"));
    m_pLabelLogo->setFixedSize(22, 22);
    m_pLabelLogo->setScaledContents(true);
    m_pLabelTitle = new QLabel(m_pTitleWidget);
    m_pLabelTitle->setObjectName(QStringLiteral("title_text"));
    m_pTitleLayout1->addWidget(m_pLabelLogo, 0, Qt::AlignVCenter);
    m_pTitleLayout1->addWidget(m_pLabelTitle, 0, Qt::AlignVCenter);

    m_pTitleLayout2 = new QHBoxLayout;
    m_pTitleLayout2->setObjectName(QStringLiteral("title_hlayout2"));
    m_pTitleLayout2->setSpacing(12);
    m_pBtnFeedback = MakeTitleButton(m_pTitleWidget, "btn_feedback", tr("Feedback"));
    m_pBtnMenu = MakeTitleButton(m_pTitleWidget, "btn_menu", tr("Menu"));
    m_pBtnMin = MakeTitleButton(m_pTitleWidget, "btn_min", tr("Minimize"));
    m_pBtnMax = MakeTitleButton(m_pTitleWidget, "btn_max", tr("Maximize"));
    m_pBtnMax->setProperty("windowMaximized", false);
    m_pBtnClose = MakeTitleButton(m_pTitleWidget, "btn_close", tr("Close"));
    for (QPushButton* button : {m_pBtnFeedback, m_pBtnMenu, m_pBtnMin, m_pBtnMax, m_pBtnClose})
        m_pTitleLayout2->addWidget(button, 0, Qt::AlignVCenter);

    row->addLayout(m_pTitleLayout1);
    row->addStretch(1);
    row->addLayout(m_pTitleLayout2);

    connect(m_pBtnMin, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_pBtnMax, &QPushButton::clicked, this, &ZQCoreWindow::ToggleMaximized);
    // close(), not hide(): the window's closeEvent decides.
    connect(m_pBtnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_pBtnFeedback, &QPushButton::clicked, this, []() {
        const QString address = ZQApplicationInfo::GetInstance()->GetSendEmailAddress();
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + address));
    });
}

void ZQCoreWindow::BuildMenu()
{
    m_pMenu = new QMenu(this);
    m_pMenu->setObjectName(QStringLiteral("title_menu"));
    // The property is read at the click, so the application may set it after the window is built.
    // Other schemes than http and https, and a missing property, open nothing.
    auto openProperty = [](const char* property) {
        const QUrl url(QCoreApplication::instance()->property(property).toString(), QUrl::TolerantMode);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
    QAction* home = m_pMenu->addAction(tr("Home page"));
    connect(home, &QAction::triggered, this, [openProperty]() { openProperty("HomeURL"); });
    QAction* support = m_pMenu->addAction(tr("Support"));
    connect(support, &QAction::triggered, this, [openProperty]() { openProperty("SupportURL"); });
    m_pMenu->addSeparator();
    QAction* about = m_pMenu->addAction(tr("About"));
    connect(about, &QAction::triggered, this, [this]() {
        QString text = ZQApplicationInfo::GetAppName();
        const QString info = ZQApplicationInfo::GetInstance()->GetInfo().trimmed();
        if (!info.isEmpty())
            text += QStringLiteral("\n") + info;
        QMessageBox::about(this, tr("About %1").arg(ZQApplicationInfo::GetAppName()), text);
    });
    // Entries whose address the application does not provide are left out.
    connect(m_pMenu, &QMenu::aboutToShow, this, [home, support]() {
        home->setVisible(!QCoreApplication::instance()->property("HomeURL").toString().isEmpty());
        support->setVisible(!QCoreApplication::instance()->property("SupportURL").toString().isEmpty());
    });
    connect(m_pBtnMenu, &QPushButton::clicked, this,
            [this]() { m_pMenu->popup(m_pBtnMenu->mapToGlobal(QPoint(0, m_pBtnMenu->height() + 4))); });
}

void ZQCoreWindow::SetButtonMaximizedHide(bool bHide)
{
    // Kept as a flag of its own because the button's isVisible() is also false while the window
    // itself is hidden.
    m_bMaximizeHidden = bHide;
    m_pBtnMax->setVisible(!bHide);
}

void ZQCoreWindow::CenterWindow()
{
    // Tries the native window's screen first, then the screen under the window's centre, then the
    // primary one. A window that was not yet shown may have no native handle.
    QScreen* screen = nullptr;
    if (windowHandle())
        screen = windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // A window larger than the area keeps its title bar reachable.
    frame.moveLeft(qMax(frame.left(), area.left()));
    // A window 900 high on an area from 0 to 799 would be centred at top -50; it is set to 0
    // instead and reaches past the bottom only.
    frame.moveTop(qMax(frame.top(), area.top()));
    move(frame.topLeft());
}

// Restoring works even with the maximise button hidden, so a window maximised by other means can
// still come back.
void ZQCoreWindow::ToggleMaximized()
{
    if (isMaximized())
        showNormal();
    else if (!m_bMaximizeHidden)
        showMaximized();
}

void ZQCoreWindow::UpdateFrame()
{
    const bool shadow = testAttribute(Qt::WA_TranslucentBackground) && !isMaximized() && !isFullScreen();
    const int margin = shadow ? kShadow : 0;
    // While the title bar is the frame's own, it sits above the content.
    const bool ownTitle = m_pTitleWidget && m_pTitleWidget->parentWidget() == this;
    // The margins keep the central content inside the panel. With a shadow and the frame's own
    // title bar they are 5 at the sides and bottom and 5 + 40 = 45 at the top. Once a subclass has
    // taken the title bar into its own layout, the top margin is the shadow alone.
    setContentsMargins(margin, margin + (ownTitle ? kTitleHeight : 0), margin, margin);
    if (ownTitle) {
        m_pTitleWidget->setGeometry(margin, margin, width() - 2 * margin, kTitleHeight);
        m_pTitleWidget->raise();
    }
    // Runs only when the state really changed: UpdateFrame is called on each resize, and polishing
    // the button again each time would be wasted work.
    if (m_pBtnMax->property("windowMaximized").toBool() != isMaximized()) {
        m_pBtnMax->setProperty("windowMaximized", isMaximized());
        m_pBtnMax->setToolTip(isMaximized() ? tr("Restore") : tr("Maximize"));
        Repolish(m_pBtnMax);
    }
    update();
}

// Several requests before the next turn of the event loop end in one update. The window is the
// context object of the call, so Qt drops it if the window is destroyed first.
void ZQCoreWindow::ScheduleFrameUpdate()
{
    if (!m_pBtnMax || m_bFrameUpdatePending)
        return;
    m_bFrameUpdatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before the update, so that a request raised during UpdateFrame queues
            // another pass and is not swallowed.
            m_bFrameUpdatePending = false;
            UpdateFrame();
        },
        Qt::QueuedConnection);
}

void ZQCoreWindow::UpdateTitleTexts()
{
    const QString title = windowTitle().isEmpty() ? ZQApplicationInfo::GetAppName() : windowTitle();
    m_pLabelTitle->setText(title);
    const QIcon icon = windowIcon();
    // The pixmap is asked for at twice the label's side of 22 and scaled down by the label, which
    // leaves detail for high-density screens.
    m_pLabelLogo->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(44, 44)));
    m_pLabelLogo->setVisible(!icon.isNull());
}

void ZQCoreWindow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!testAttribute(Qt::WA_TranslucentBackground) || isMaximized() || isFullScreen()) {
        painter.fillRect(rect(), kPanelColour);
        return;
    }
    // Soft shadow: rings of falling opacity around the panel.
    const QRectF panel = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    painter.setPen(Qt::NoPen);
    // Each pass fills a whole rounded rectangle, from the largest to the smallest, so the layers
    // add up and the shadow darkens towards the panel. Alpha runs from 14 at i = 5 to 70 at i = 1,
    // while the corner radius shrinks from 13 to 9. The panel painted afterwards covers the
    // middle.
    for (int i = kShadow; i > 0; --i) {
        QPainterPath ring;
        ring.addRoundedRect(panel.adjusted(-i, -i, i, i), kRadius + i, kRadius + i);
        painter.fillPath(ring, QColor(0, 0, 0, 14 * (kShadow - i + 1)));
    }
    QPainterPath body;
    body.addRoundedRect(panel, kRadius, kRadius);
    painter.fillPath(body, kPanelColour);
}

bool ZQCoreWindow::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Moving and resizing go through the window system's own requests
    // (QWindow::startSystemMove); there is no native message to translate here.
    return QMainWindow::nativeEvent(eventType, message, result);
}

bool ZQCoreWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTitleWidget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // While maximised, the press goes on to the default handling and the window is not
            // dragged.
            if (mouse->button() == Qt::LeftButton && !isMaximized()) {
                // Prefer the window manager's move; fall back to moving by hand.
                if (windowHandle() && windowHandle()->startSystemMove())
                    return true;
                m_bDragging = true;
                // The distance from the window's corner to the pointer, held constant during the
                // drag. With the window at (420, 280) and a press at (500, 300) it is (80, 20), so
                // a move to (510, 330) puts the window at (430, 310).
                m_pressOffset = mouse->globalPos() - pos();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_bDragging && (mouse->buttons() & Qt::LeftButton)) {
                move(mouse->globalPos() - m_pressOffset);
                return true;
            }
            break;
        }
        // The release is not consumed; it only ends a drag by hand and does nothing if the window
        // system had taken the move.
        case QEvent::MouseButtonRelease: m_bDragging = false; break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_bMaximizeHidden) {
                ToggleMaximized();
                return true;
            }
            break;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool ZQCoreWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
        // A title or icon change before the labels exist needs no action, as the constructor fills
        // them in at its end.
        if (m_pLabelTitle)
            UpdateTitleTexts();
        break;
    case QEvent::ChildRemoved:
    case QEvent::ChildAdded:
        // Sent while a child is half-way through changing parents (the title bar moving
        // into a subclass's layout): look at it once that is over.
        ScheduleFrameUpdate();
        break;
    case QEvent::Show:
        // WA_TranslucentBackground may be set between construction and showing. The margins depend
        // on it, so they are worked out again here.
        if (m_pBtnMax)
            UpdateFrame();
        break;
    default: break;
    }
    return QMainWindow::event(event);
}

void ZQCoreWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The frame's own title bar is in no layout of the window, so its width has to be set again
    // whenever the window's size changes.
    if (m_pBtnMax)
        UpdateFrame();
}

void ZQCoreWindow::changeEvent(QEvent* event)
{
    // The state may still be settling with the window system: look again afterwards.
    if (event->type() == QEvent::WindowStateChange && m_pBtnMax) {
        // Updates at once for the state known now and once more from the event loop, in case the
        // window system has changed it by then.
        UpdateFrame();
        ScheduleFrameUpdate();
    }
    QMainWindow::changeEvent(event);
}

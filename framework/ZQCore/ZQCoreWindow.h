#pragma once

#include <QMainWindow>
#include <QPoint>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

// The frameless main-window frame: a title bar (logo, title, feedback, menu, minimise,
// maximise and close buttons) that drags the window, and, with a translucent background,
// a rounded dark panel inside a soft shadow.
//
// The title bar is a child of the window. A subclass may put it into its own layout;
// while it does not, the frame keeps it along the window's top edge.
//
// The window is resized by its edges: the band of the shadow around the panel shows the
// resize cursors, and a press there hands the resize to the window system
// (QWindow::startSystemResize); where the window system cannot, the frame resizes by hand,
// never below the minimum size.
class ZQCoreWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ZQCoreWindow(QWidget* parent = nullptr);
    ~ZQCoreWindow() override;

    // Object name "title_widget", 40 px high. Holds the layouts "title_hlayout1" (logo,
    // title) and "title_hlayout2" (buttons "btn_feedback", "btn_menu", "btn_min",
    // "btn_max" with the dynamic property "windowMaximized", "btn_close"); callers may
    // insert their own buttons into them.
    QWidget* GetTitleWidget() const { return m_pTitleWidget; }

    // true hides the maximise button (and double-clicking the title no longer maximises).
    void SetButtonMaximizedHide(bool bHide);
    // Centres the window on the available area of the screen it is on.
    void CenterWindow();

    // The width of the shadow around the panel while the background is translucent.
    static int ShadowMargin();

    // The edges a press at this point (window coordinates) resizes; none while maximised.
    Qt::Edges ResizeEdgesAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void BuildTitleBar();
    void BuildMenu();
    void ToggleMaximized();
    void UpdateFrame();
    void ScheduleFrameUpdate();
    void UpdateTitleTexts();

    QWidget* m_pTitleWidget = nullptr;
    QHBoxLayout* m_pTitleLayout1 = nullptr;
    QHBoxLayout* m_pTitleLayout2 = nullptr;
    QLabel* m_pLabelLogo = nullptr;
    QLabel* m_pLabelTitle = nullptr;
    QPushButton* m_pBtnFeedback = nullptr;
    QPushButton* m_pBtnMenu = nullptr;
    QPushButton* m_pBtnMin = nullptr;
    QPushButton* m_pBtnMax = nullptr;
    QPushButton* m_pBtnClose = nullptr;
    QMenu* m_pMenu = nullptr;
    QPoint m_pressOffset;
    bool m_bDragging = false;
    // A resize by hand: the edges held, where the press was and the geometry then.
    Qt::Edges m_resizeEdges;
    QPoint m_resizePress;
    QRect m_resizeStart;
    bool m_bMaximizeHidden = false;
    bool m_bFrameUpdatePending = false;
};

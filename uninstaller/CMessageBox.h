#pragma once

#include <QColor>
#include <QDialog>
#include <QPoint>

namespace Ui {
class CMessageBox;
}

// The uninstaller's own modal message box: a frameless, translucent dialog that paints a white
// rounded panel with a soft shadow, a bold title, a word-wrapped text and up to two buttons.
// The static functions take QMessageBox's standard-button flags; the Ok/Yes button always
// returns 0x400 (Ok), the No/Cancel button 0x400000 (Cancel), Esc 0.
class CMessageBox : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(QColor bkColor READ bkColor WRITE setBkColor)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor)
    Q_PROPERTY(int radiusSize READ radiusSize WRITE setRadiusSize)
    Q_PROPERTY(int shadowWidth READ shadowWidth WRITE setShadowWidth)

public:
    CMessageBox(QWidget* parent, const QString& title, const QString& text);
    ~CMessageBox() override;
    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

    // QMessageBox's values: the flags the callers pass, and what the buttons return.
    static constexpr int kFlagOk = 0x400;
    static constexpr int kFlagsYesCancel = 0x404000;
    static constexpr int kResultYes = 0x400;
    static constexpr int kResultCancel = 0x400000;

    static int information(QWidget* parent, const QString& title, const QString& text, int flags);
    static int question(QWidget* parent, const QString& title, const QString& text, int flags);

    void ShowButton(int flag);
    // Sizes the box to its content within limits taken from the screen under the pointer.
    void UpdateSize();
    int LayoutMinimumWidth();

    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    QColor bkColor() const { return m_bkColor; }
    void setBkColor(const QColor& color);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color);
    int radiusSize() const { return m_radiusSize; }
    void setRadiusSize(int radius);
    int shadowWidth() const { return m_shadowWidth; }
    void setShadowWidth(int width);

    // The alpha of shadow ring i (0 innermost) for a shadow of the given width.
    static int RingAlpha(int shadowWidth, int ring);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    // Connected by name by the form.
    void on_pushButton_OK_clicked();
    void on_pushButton_Cancel_clicked();

private:
    static int Run(QWidget* parent, const QString& title, const QString& text, int flags, bool fixedSize);

    Ui::CMessageBox* m_pUi = nullptr;
    QColor m_shadowColor;
    QColor m_bkColor;
    QColor m_linkColor;
    int m_radiusSize = 10;
    int m_shadowWidth = 5;
    bool m_bCentrePending = true;
    QPoint m_dragOffset;
};

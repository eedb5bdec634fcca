#pragma once

#include <QLabel>
#include <QString>

// A label that lays its text out over as many lines as fit its height and elides the last
// visible one. Lines are spaced a little wider than the font's own line spacing.
class ElidedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)

public:
    // The layout direction is taken from the parent here, once.
    explicit ElidedLabel(QWidget* parent = nullptr);
    // Keeps the text for painting only; the label's own text stays empty.
    ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_content; }
    // Whether the last paint had to cut the text off.
    bool isElided() const { return m_elided; }

    QSize sizeHint() const override;

signals:
    void elisionChanged(bool elided);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_elided = false;
    QString m_content;
    int m_polishHeight = -1;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

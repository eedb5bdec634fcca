#pragma once

#include <QBrush>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QString>

class QModelIndex;
class QPainter;
class QStyleOptionViewItem;

// Paints one picture, on a painter the caller owns, clipped to a rectangle whose four corners
// are rounded by separate amounts (each the diameter of its corner's circle). A picture that
// cannot be read is replaced by the skin's default picture; when that cannot be read either,
// nothing is held, so a card never shows another card's portrait.
//
// Order of use: a picture (Load, SetImage or SetData), then SetRect, then Draw. Only SetRect
// turns the picture into the texture that Draw paints.
class CRoundedImagePath : public QObject
{
    Q_OBJECT

public:
    // A picture wider or higher than this is refused before it is decoded.
    static constexpr int kMaxPictureSide = 8192;

    explicit CRoundedImagePath(QObject* parent = nullptr);

    void Load(QString strPath);
    void SetImage(const QImage& image);
    void SetData(const QByteArray& data);
    void SetRadius(unsigned int topLeft, unsigned int topRight, unsigned int bottomLeft, unsigned int bottomRight);
    void SetBrush(QBrush brush);
    void SetRect(const QRect& rect);
    void Draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);

    // "<skin pictures>/MainView/defaultImage.png"
    static QString DefaultImagePath();

    QImage GetImage() const { return m_image; }
    QString GetImagePath() const { return m_strImagePath; }
    QRectF GetShapeRect() const { return m_rectShape; }
    QRectF GetTargetRect() const { return m_rectTarget; }
    QPainterPath GetPath() const { return m_path; }

    // Reads a picture from a file, the format from the content; null when the file is
    // missing, not a picture, too large, or cut short. With a `keepSize` function, the
    // picture is decoded straight at the size it gives for the picture's own (a scaled read:
    // a large portrait is never held whole).
    static QImage ReadPicture(const QString& strPath, QSize (*keepSize)(const QSize&) = nullptr);
    // The rounded outline on rect with the four corner diameters.
    static QPainterPath BuildPath(const QRectF& rect, double topLeft, double topRight, double bottomLeft,
                                  double bottomRight);
    // rect grown so that the corners fit.
    static QRectF FitRect(const QSizeF& size, double topLeft, double topRight, double bottomLeft, double bottomRight);

private:
    void InitCorners();
    void LoadDefault();

    QBrush m_brush;
    QImage m_image;
    QString m_strImagePath;
    double m_dTopLeft = 10;
    double m_dTopRight = 30;
    double m_dBottomLeft = 20;
    double m_dBottomRight = 25;
    QRectF m_rectShape;
    QRectF m_rectTarget;
    QPainterPath m_path;
};

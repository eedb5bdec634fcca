#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class QWidget;
template <class T>
class CSingleton;

// A process-wide signal hub: it carries the product id and declares signals for an image
// thread, for showing and closing a mask, for a rounded-corner style and for showing the
// navigation buttons.
class CGlobalValue : public QObject
{
    Q_OBJECT

public:
    // The one hub, created on the first call from any thread; never deleted.
    static CGlobalValue* GetInstance();

    QString GetPID() const { return m_strPID; }

signals:
    void SignalToImgThread();
    void SignalShowMask();
    void SignalCloseMask();
    void SignalFilletStyle(bool bShow);
    void SignalShowNavigationButton(bool bShow = true);

private:
    friend class CSingleton<CGlobalValue>;
    CGlobalValue();
    ~CGlobalValue() override;

    QString m_strPID;
};

// Shows the widget and moves it to the centre of the parent (or of the primary screen's
// available area without one), kept on the screen. A null widget is left alone. GUI thread.
void CentreWidget(QWidget* parent, QWidget* widget);

// Application fonts with a registry of their own, by font id. GUI thread.
// The id from QFontDatabase, recorded with the path even when it is -1.
int AddApplicationFont(const QString& path);
// Erases the id only when Qt removed the font.
bool RemoveApplicationFont(int id);
bool RemoveAllApplicationFonts();
QMap<int, QString> GetApplicationFonts();

#pragma once

#include <QSplashScreen>
#include <QString>

class CProgressBar;
template <class T>
class CSingleton;

// The start-up splash: the skin's start picture with a tagline, the program's version, a
// gradient progress bar and a loading text, in the UI language.
class CProcessStartView : public QSplashScreen
{
    Q_OBJECT

public:
    // The kinds of GetLocalizedText.
    enum ENTextKind { TEXT_VERSION = 0, TEXT_RIGHTS = 1, TEXT_LOADING = 2 };

    explicit CProcessStartView(const QString& picturePath);
    ~CProcessStartView() override;

    // The splash made by an earlier call while it still exists, else a new one on the skin's
    // start picture. GUI thread.
    static CProcessStartView* GetInstance();

    void SetProgress(int value);
    int GetProgress() const { return m_nProgress; }

    // The whole of "language/language" in the application folder, else the system locale's
    // language, else "English".
    static QString GetLanguage();
    // A language that is not in the table gets the English row; an unknown kind the empty text.
    static QString GetLocalizedText(int kind, const QString& language);
    // The languages the splash knows, in table order.
    static const QStringList& Languages();

private:
    friend class CSingleton<CProcessStartView>;
    // The splash of GetInstance, on the skin's start picture.
    explicit CProcessStartView(QWidget* parent);

    void BuildLayout();

    int m_nProgress = 10;
    CProgressBar* m_pProgressBar = nullptr;
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

template <class T>
class CSingleton;

class QWidget;

// The "rate us" prompt: a small modal dialog shown at most once per interval. The time it
// was last shown and the rating given are kept in the framework's settings. There is no
// review service behind it: a rating stays on this computer.
class CReviewManager : public QObject
{
    Q_OBJECT

public:
    static CReviewManager* GetInstance();

    // Loads the last-shown time and the rating from the settings.
    void InitData();
    void SetTitleText(const QString& title) { m_strTitle = title; }
    void SetUserEmail(const QString& email) { m_strEmail = email; }
    void SetCurrentLanguage(const QString& language) { m_strLanguage = language; }
    // Days between two prompts; negative values count as 0.
    void SetShowDlgInterval(int days) { m_nIntervalDays = qMax(0, days); }

    QString GetTitleText() const { return m_strTitle; }
    QString GetUserEmail() const { return m_strEmail; }
    QString GetCurrentLanguage() const { return m_strLanguage; }
    int GetShowDlgInterval() const { return m_nIntervalDays; }
    // 1 to 5 once the user rated, else 0.
    int GetRating() const { return m_nRating; }

    // Whether a prompt would be shown now.
    bool IsDue() const;
    // Shows the prompt modally when it is due; true when it was shown. Once the user has
    // rated, it is not shown again.
    bool ShowReviewDialog(QWidget* parent);

signals:
    void SignalRated(int stars);

private:
    friend class CSingleton<CReviewManager>;
    CReviewManager();
    void Store();

    QString m_strTitle;
    QString m_strEmail;
    QString m_strLanguage = QStringLiteral("English");
    QDateTime m_lastShown;
    int m_nIntervalDays = 7;
    int m_nRating = 0;
    bool m_bLoaded = false;
};

/*
 * Decides when to ask for a rating and remembers the outcome in the framework settings.
 * ShowReviewDialog loads the saved state on first use, asks IsDue, records the showing, and then
 * runs the dialog. A chosen star is stored and announced by signal; once there is one, the prompt
 * is no longer due.
 */
#include "CReviewManager.h"

#include "CSingleton.h"

#include "CReviewDialog.h"
#include "ZQFrameworkSettings.h"

#include <QApplication>

namespace {
const char kLastShownKey[] = "Review/LastShown";
const char kRatingKey[] = "Review/Rating";
} // namespace

CReviewManager* CReviewManager::GetInstance()
{
    return CSingleton<CReviewManager>::Instance();
}

CReviewManager::CReviewManager() = default;

void CReviewManager::InitData()
{
    const std::unique_ptr<QSettings> settings = OpenFrameworkSettings();
    const qint64 seconds = settings->value(QLatin1String(kLastShownKey), qint64(0)).toLongLong();
    // Zero, negative or absent seconds become an invalid date, which IsDue takes as never shown.
    m_lastShown = seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
    const int rating = settings->value(QLatin1String(kRatingKey), 0).toInt();
    // A stored value outside 1 to 5 counts as not rated.
    m_nRating = (rating >= 1 && rating <= 5) ? rating : 0;
    m_bLoaded = true;
}

void CReviewManager::Store()
{
    const qint64 lastShown = m_lastShown.isValid() ? m_lastShown.toSecsSinceEpoch() : qint64(0);
    const int rating = m_nRating;
    if (!StoreFrameworkSettings([&](QSettings& settings) {
            settings.setValue(QLatin1String(kLastShownKey), lastShown);
            settings.setValue(QLatin1String(kRatingKey), rating);
        }))
        qWarning("CReviewManager: the prompt state could not be stored");
}

bool CReviewManager::IsDue() const
{
    if (m_nRating > 0)
        return false;
    if (!m_lastShown.isValid())
        return true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A last-shown time in the future means the clock was changed: do not wait for it.
    if (m_lastShown > now)
        return true;
    // With an interval of 30 days, a prompt shown on 1 March at noon UTC is due again from 31
    // March at noon.
    return m_lastShown.addDays(m_nIntervalDays) <= now;
}

bool CReviewManager::ShowReviewDialog(QWidget* parent)
{
    if (!m_bLoaded)
        InitData();
    if (!IsDue())
        return false;

    // Recorded before the dialog runs, so a crash or kill while it is open still counts.
    m_lastShown = QDateTime::currentDateTimeUtc();
    Store();

    CReviewDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.SetTitleText(m_strTitle.isEmpty() ? QCoreApplication::applicationName() : m_strTitle);
    dialog.exec();
    const int stars = dialog.GetRating();
    // After Later the rating is 0 and nothing more is stored; the time recorded above starts the
    // next wait.
    if (stars >= 1 && stars <= 5) {
        m_nRating = stars;
        Store();
        emit SignalRated(stars);
    }
    // True means the dialog was shown, whether or not a star was chosen.
    return true;
}

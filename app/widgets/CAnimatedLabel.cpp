/*
 * Cycles a label through its texts: SetTexts shows the first and starts the timer, and each
 * timeout shows the text at the stored index, then advances it. Stopping keeps texts and index, so
 * Start resumes there.
 */
#include "CAnimatedLabel.h"

#include <QTimer>

CAnimatedLabel::CAnimatedLabel(QWidget* parent)
    : QLabel(parent)
{
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(m_nInterval);
    connect(m_pTimer, &QTimer::timeout, this, &CAnimatedLabel::SlotOnTimeOut);
}

CAnimatedLabel::~CAnimatedLabel() = default;

void CAnimatedLabel::SetTexts(const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    m_pTimer->stop();
    setText(texts.first());
    m_texts = texts;
    m_pTimer->start();
}

void CAnimatedLabel::Start()
{
    if (!m_pTimer->isActive())
        m_pTimer->start();
}

void CAnimatedLabel::Stop()
{
    if (m_pTimer->isActive())
        m_pTimer->stop();
}

void CAnimatedLabel::Clear()
{
    m_pTimer->stop();
    m_texts.clear();
    setText(QString());
}

void CAnimatedLabel::SetInterval(int ms)
{
    m_nInterval = ms;
}

bool CAnimatedLabel::IsRunning() const
{
    return m_pTimer->isActive();
}

void CAnimatedLabel::SlotOnTimeOut()
{
    if (m_texts.isEmpty())
        return;
    // The index already points past the shown text: with four texts, 4 wraps to 0. This also
    // catches an index left from a longer list.
    if (m_nIndex < 0 || m_nIndex >= m_texts.size())
        m_nIndex = 0;
    setText(m_texts.at(m_nIndex));
    ++m_nIndex;
}

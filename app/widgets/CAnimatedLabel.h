#pragma once

#include <QLabel>
#include <QStringList>

class QTimer;

// A label that cycles through a list of texts on a timer.
class CAnimatedLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 300;

    explicit CAnimatedLabel(QWidget* parent = nullptr);
    ~CAnimatedLabel() override;

    // Shows the first text at once and starts cycling; an empty list changes nothing. The
    // position in the cycle is kept from an earlier list.
    void SetTexts(const QStringList& texts);
    void Start();
    void Stop();
    // Stops, forgets the texts and shows nothing.
    void Clear();
    // Only stored: the running timer keeps its interval.
    void SetInterval(int ms);

    QStringList GetTexts() const { return m_texts; }
    int GetIndex() const { return m_nIndex; }
    int GetInterval() const { return m_nInterval; }
    bool IsRunning() const;

private slots:
    void SlotOnTimeOut();

private:
    QStringList m_texts;
    QTimer* m_pTimer = nullptr;
    int m_nInterval = kDefaultIntervalMs;
    int m_nIndex = 0;
};

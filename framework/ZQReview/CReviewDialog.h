#pragma once

#include "ZQStyleDialog.h"

#include <QList>

class QLabel;
class QPushButton;

// "Enjoying <title>?" with five star buttons and a Later button.
class CReviewDialog : public ZQStyleDialog
{
    Q_OBJECT

public:
    explicit CReviewDialog(QWidget* parent = nullptr);
    ~CReviewDialog() override;

    void SetTitleText(const QString& title);
    // 1 to 5 when a star was chosen, 0 after Later or a close.
    int GetRating() const { return m_nRating; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HighlightStars(int count);

    QLabel* m_pLabelTitle = nullptr;
    QList<QPushButton*> m_stars;
    int m_nRating = 0;
};

/*
 * Shows a rating prompt whose five star buttons each close the dialog with their own number as the
 * result. A click records the rating and accepts; Later rejects and leaves the rating at 0. An
 * event filter on the stars drives the hover effect, which is purely visual and never touches the
 * rating.
 */
#include "CReviewDialog.h"

#include "ZQStyleWidgetTitle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

CReviewDialog::CReviewDialog(QWidget* parent)
    : ZQStyleDialog(parent)
{
    setObjectName(QStringLiteral("ZQReviewDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedSize(400, 216);

    auto* title = new ZQStyleWidgetTitle(this);
    title->setObjectName(QStringLiteral("review_title"));
    title->setFixedHeight(36);

    m_pLabelTitle = new QLabel(this);
    m_pLabelTitle->setObjectName(QStringLiteral("review_heading"));
    m_pLabelTitle->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(tr("How do you like it? Your rating helps us improve."), this);
    hint->setObjectName(QStringLiteral("review_hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);

    auto* starRow = new QHBoxLayout;
    starRow->setSpacing(6);
    starRow->addStretch(1);
    // Counts from 1 so that i is the rating itself, while the button sits at index i - 1 in
    // m_stars.
    for (int i = 1; i <= 5; ++i) {
        auto* star = new QPushButton(this);
        star->setObjectName(QStringLiteral("btn_star%1").arg(i));
        star->setProperty("star", true);
        // A dynamic property that a style sheet can select on; HighlightStars switches it.
        star->setProperty("lit", false);
        star->setFixedSize(32, 32);
        star->setCursor(Qt::PointingHandCursor);
        star->setToolTip(tr("%n star(s)", nullptr, i));
        star->installEventFilter(this);
        // i is captured by value, since the loop variable is gone by the time of a click. The
        // rating is set before accept(), which ends exec() and lets the caller read it.
        connect(star, &QPushButton::clicked, this, [this, i]() {
            m_nRating = i;
            accept();
        });
        m_stars.append(star);
        starRow->addWidget(star);
    }
    starRow->addStretch(1);

    auto* later = new QPushButton(tr("Later"), this);
    later->setObjectName(QStringLiteral("btn_later"));
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    auto* laterRow = new QHBoxLayout;
    laterRow->addStretch(1);
    laterRow->addWidget(later);
    laterRow->addStretch(1);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 4, 24, 20);
    body->setSpacing(10);
    body->addWidget(m_pLabelTitle);
    body->addWidget(hint);
    body->addLayout(starRow);
    body->addStretch(1);
    body->addLayout(laterRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addLayout(body);

    // Gives the heading and window title their generic wording until a caller supplies a name; it
    // needs m_pLabelTitle to exist already.
    SetTitleText(QString());
}

CReviewDialog::~CReviewDialog() = default;

void CReviewDialog::SetTitleText(const QString& title)
{
    m_pLabelTitle->setText(title.isEmpty() ? tr("Enjoying it?") : tr("Enjoying %1?").arg(title));
    setWindowTitle(m_pLabelTitle->text());
}

bool CReviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Hovering a star lights it and the ones before it.
    const int index = m_stars.indexOf(qobject_cast<QPushButton*>(watched));
    if (index >= 0) {
        // Entering the third star (index 2) lights 3 stars; leaving it lights none.
        if (event->type() == QEvent::Enter)
            HighlightStars(index + 1);
        else if (event->type() == QEvent::Leave)
            HighlightStars(0);
    }
    // The event is not consumed here, so the buttons still get their own enter and leave handling.
    return ZQStyleDialog::eventFilter(watched, event);
}

void CReviewDialog::HighlightStars(int count)
{
    for (int i = 0; i < m_stars.size(); ++i) {
        QPushButton* star = m_stars.at(i);
        star->setProperty("lit", i < count);
        // Style sheet rules are not evaluated again when a dynamic property changes; without
        // unpolish and polish the star would keep its old look.
        star->style()->unpolish(star);
        star->style()->polish(star);
        star->update();
    }
}

/*
 * Keeps a row of buttons in two places: the form's layout, which holds their order on screen, and
 * a hash from button to id. AddButton and RemoveButton change both, and Clear empties both. A
 * click runs through SlotButtonClicked, which looks up the sender's id and emits one signal before
 * and one after it moves the selection.
 */
#include "CButtonGroup.h"

#include "CPushButton.h"
#include "ui_CButtonGroup.h"

#include <QEvent>

CButtonGroup::CButtonGroup(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::CButtonGroup)
{
    m_pUi->setupUi(this);
}

CButtonGroup::~CButtonGroup()
{
    delete m_pUi;
}

void CButtonGroup::AddButton(CPushButton* pButton, int nID)
{
    if (!pButton)
        return;
    m_mapButtons.insert(pButton, nID);
    // The layout tells whether the button is new; a known one had its id replaced by the insert
    // above.
    if (m_pUi->h_box_button->indexOf(pButton) >= 0)
        return;
    connect(pButton, &QAbstractButton::clicked, this, &CButtonGroup::SlotButtonClicked);
    m_pUi->h_box_button->addWidget(pButton);
}

void CButtonGroup::RemoveButton(CPushButton* pButton)
{
    if (!pButton)
        return;
    m_mapButtons.remove(pButton);
    if (m_pUi->h_box_button->indexOf(pButton) >= 0) {
        disconnect(pButton, &QAbstractButton::clicked, this, &CButtonGroup::SlotButtonClicked);
        // The layout lets go of the button, but its parent widget stays the same.
        m_pUi->h_box_button->removeWidget(pButton);
    }
}

void CButtonGroup::Clear()
{
    while (QLayoutItem* item = m_pUi->h_box_button->takeAt(0)) {
        // Deferred, because a receiver of the click signal may call this while the button is still
        // emitting.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_mapButtons.clear();
}

int CButtonGroup::Count() const
{
    return m_mapButtons.size();
}

void CButtonGroup::SetCheckedId(int nID)
{
    for (auto it = m_mapButtons.cbegin(); it != m_mapButtons.cend(); ++it) {
        if (it.value() == nID) {
            it.key()->SetSelected(true);
            return;
        }
    }
}

CPushButton* CButtonGroup::FindButtonByText(const QString& text) const
{
    for (auto it = m_mapButtons.cbegin(); it != m_mapButtons.cend(); ++it) {
        if (it.key()->text().contains(text, Qt::CaseSensitive))
            return it.key();
    }
    return nullptr;
}

void CButtonGroup::SlotButtonClicked()
{
    auto* pButton = qobject_cast<CPushButton*>(sender());
    if (!pButton || !m_mapButtons.contains(pButton))
        return;
    // Read before the signal, since a receiver may clear the map.
    const int nID = m_mapButtons.value(pButton);
    emit SignalButtonClick(pButton, nID);
    // A receiver that rebuilt the row has emptied the map; the loop then touches nothing.
    for (auto it = m_mapButtons.cbegin(); it != m_mapButtons.cend(); ++it)
        it.key()->SetSelected(it.key() == pButton);
    emit SignalButtonClicked(pButton, nID);
}

void CButtonGroup::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class CPushButton;
class QEvent;

namespace Ui {
class CButtonGroup;
}

// The AI-cover page's row of category buttons: lays them out side by side, maps each to an
// id, and on a click reports the button and then makes it the only selected one. Lookups by
// id or text walk the map in its own order, not the order on screen. GUI thread only.
class CButtonGroup : public QWidget
{
    Q_OBJECT

public:
    explicit CButtonGroup(QWidget* parent = nullptr);
    ~CButtonGroup() override;

    // A button already in the row only gets the new id; it is not connected twice.
    void AddButton(CPushButton* pButton, int nID);
    // Takes the button out of the row without deleting it.
    void RemoveButton(CPushButton* pButton);
    // Takes every button out and schedules its deletion.
    void Clear();
    int Count() const;
    // Selects the first button with the id; the others keep their state and nothing is emitted.
    void SetCheckedId(int nID);
    // The first button whose text contains the given text, case-sensitively; null when none.
    CPushButton* FindButtonByText(const QString& text) const;

signals:
    // Before the row changes any selection, so a receiver still sees the old one.
    void SignalButtonClick(CPushButton* pButton, int nID);
    // After the clicked button became the only selected one.
    void SignalButtonClicked(CPushButton* pButton, int nID);

protected slots:
    void SlotButtonClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::CButtonGroup* m_pUi = nullptr;
    QHash<CPushButton*, int> m_mapButtons;
};

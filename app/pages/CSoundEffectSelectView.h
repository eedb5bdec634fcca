#pragma once

#include "CSoundEffectView.h"
#include "STSoundEffectCardInfo.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class CHistoryView;
class CMediaInfoHelper;
class CPushButton;
class QEvent;

namespace Ui {
class CSoundEffectSelectView;
}

// The page's current choice of voice and file; it becomes a job when Start is pressed.
struct STSelectInfo
{
    QString category;   // the category shown when the voice was chosen
    QString name;       // the voice's display name, the key to find it again
    QString nativeName; // the voice's native name
    QString filePath;   // the chosen audio file
    QString coverName;  // the voice name a job carries
    int id = -1;        // the voice's id; -1 until a voice is chosen
};

// The AI-cover page: a voice from the grid (by category, search and favourites), one audio
// file from the drop zone, and Start, which hands a new job to the history list below. The
// history panel is compact under the upper part or expanded over the whole page. Created once,
// with the main window as parent; each later visit runs InitView. Its signals reach the main
// window queued. GUI thread only.
class CSoundEffectSelectView : public QWidget
{
    Q_OBJECT

public:
    // The voice grid's previews play on a player of the factory (empty: Qt Multimedia's).
    explicit CSoundEffectSelectView(QWidget* parent = nullptr,
                                    const CSoundEffectView::PlayerFactory& playerFactory = {});
    ~CSoundEffectSelectView() override;
    CSoundEffectSelectView(const CSoundEffectSelectView&) = delete;
    CSoundEffectSelectView& operator=(const CSoundEffectSelectView&) = delete;

    // Prepares the page for a new visit.
    void InitView();
    // Every unfinished record of the history store becomes failed (6) and the history is
    // written. Uses no page, so it runs also when the page was never made.
    static void AbortUnfinishedTasks();

    CHistoryView* GetHistoryView() const;
    const STSelectInfo& GetSelectInfo() const { return m_stSelectInfo; }
    QString GetCurrentCategory() const { return m_strCurrentCategory; }
    bool IsHistoryCompact() const { return m_bCompactHistory; }
    // The narrowest width at which the title row (title, search box, upload heading) and the
    // category row beside the drop zone show whole; the form lets them shrink further, and
    // then they overlap.
    int WholeRowsWidth() const;

signals:
    // The user left through the back button, after the page stopped its work.
    void SignalBackHome();

protected:
    void changeEvent(QEvent* event) override;

protected slots:
    void SlotButtonClkcked(CPushButton* pButton);
    void SlotCreateButton();
    void SlotSoundClicked(QSharedPointer<STSoundEffectCardInfo> Card);
    void SlotShowHiedList();
    void SlotFileChange(QString strFilePath = QString(), QString strFIleName = QString(),
                        QString strFileSuffix = QString());
    void SlotDeleteFile();
    void SlotStart();
    void SlotBackHome();
    void SlotLineEditTextChanged(QString text);

private:
    void InitMembers();
    void Retranslate();
    void InitConnect();
    void SlotStarCountChange(int count);
    void SlotHistoryButtonClicked();
    void SlotHistoryChanged();
    void UpdateMoreVisibility();
    void SelectVoice(const QString& category, const QSharedPointer<STSoundEffectCardInfo>& card);

    std::unique_ptr<Ui::CSoundEffectSelectView> ui;
    STSelectInfo m_stSelectInfo;
    QString m_strCurrentCategory;
    // True while the history panel is compact.
    bool m_bCompactHistory = true;
    CMediaInfoHelper* m_pMediaInfo = nullptr;
    QString m_strFileBaseName;
};

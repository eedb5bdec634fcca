#pragma once

#include <QFrame>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;

namespace Ui {
class CFileDrag;
}

// The AI-cover page's box for the one audio file of a job: picked through the add button or
// the switch button (a file dialog), or dropped onto the box. A candidate must be at most
// 20 MiB, carry a supported extension and be a readable regular file; one that passes is
// shown by name and reported through SignalFileChange. The folder of the last dialog pick is
// kept in "opendir.ini" beside the program. Every attempt is reported to analytics.
// GUI thread only; the dialog and the message boxes are modal.
class CFileDrag : public QFrame
{
    Q_OBJECT

public:
    // Largest file taken, in bytes.
    static constexpr qint64 kMaxFileBytes = 20971520;
    // Width the shown file name is elided to.
    static constexpr int kNameWidth = 200;

    // What asks the user for a file: parent, caption, start folder, filter; returns the path
    // or an empty text when cancelled.
    using FileDialogFunction =
        std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>;
    // The file dialog is fileDialog (tests answer it from code); an empty function gives
    // QFileDialog::getOpenFileName.
    explicit CFileDrag(QWidget* parent = nullptr, FileDialogFunction fileDialog = {});
    ~CFileDrag() override;

    // Back to the empty state; the names shown last are kept and nothing is emitted.
    void Reset();
    QString GetFilePath() const { return m_strFilePath; }
    QString GetFileName() const { return m_strFileName; }
    bool HasFile() const { return !m_strFilePath.isEmpty(); }
    // The whole name of the chosen file as its tooltip shows it.
    QString GetDisplayName() const { return m_strDisplayName; }

    // Checks a candidate and makes it the chosen file when it passes; true when taken. A pick
    // from the dialog stores its folder before the extension is judged; a drop never does.
    bool CheckAndSetFile(QString strPath, bool bFromDialog);
    // Sets "Enter" (0 or 1) on the frame and re-polishes it for the style sheets.
    void SetStyle(int nEnter);
    QString GetOpenDir();
    void SetOpenDir(const QString& strDir);

signals:
    void SignalFileChange(QString strFilePath = QString(), QString strFIleName = QString(),
                          QString strFileSuffix = QString());
    void SignalDeleteFile();

protected slots:
    void SlotAddFile();
    void SlotDeleteFile();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMessage(const QString& text);

    Ui::CFileDrag* m_pUi = nullptr;
    QStringList m_listSuffix;
    QString m_strFilePath;
    QString m_strFileName;
    QString m_strDisplayName;
    FileDialogFunction m_fileDialog;
    QMap<QString, QVariant> m_mapDir;
};

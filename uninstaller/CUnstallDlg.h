#pragma once

#include <QWidget>

// The uninstaller's main window: asks why the user uninstalls, then runs the installer's
// uninstall program behind a countdown while recommended products show.
class CUnstallDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CUnstallDlg(QWidget* parent = nullptr);
    ~CUnstallDlg() override;

    // True once the installer's uninstall program was started and has ended successfully.
    bool IsUninstallSucceeded() const;

signals:
    void SignalUninstallFinish(bool succeeded);

private:
    bool m_bUninstallSucceeded = false;
};

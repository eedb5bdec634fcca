#include "CUnstallDlg.h"

CUnstallDlg::CUnstallDlg(QWidget* parent)
    : QWidget(parent)
{}

CUnstallDlg::~CUnstallDlg() = default;

bool CUnstallDlg::IsUninstallSucceeded() const
{
    return m_bUninstallSucceeded;
}

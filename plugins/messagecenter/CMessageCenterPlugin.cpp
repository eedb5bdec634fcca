/*
 * Shows a small pop-up with one fixed line of text and reports that nothing is unread each time it
 * does. ShowMessageCenter builds the pop-up on first use, keeps it for later calls and places it
 * by the given point. The report goes out through the object GetSignalSource returns, so a
 * listener must connect to that object and not to the plugin.
 */
#include "CMessageCenterPlugin.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

CMessageCenterPlugin::CMessageCenterPlugin() = default;

CMessageCenterPlugin::~CMessageCenterPlugin()
{
    // Already null if the parent widget has deleted the pop-up, and deleting null does nothing.
    delete m_pPopup;
}

void CMessageCenterPlugin::SetLanguage(const QString& language)
{
    m_strLanguage = language;
}

void CMessageCenterPlugin::SetDisplayMode(int mode)
{
    m_nDisplayMode = mode;
}

void CMessageCenterPlugin::Init(const QString& baseDir)
{
    m_strBaseDir = baseDir;
}

void CMessageCenterPlugin::Start() {}

QObject* CMessageCenterPlugin::GetSignalSource()
{
    // A member of the plugin: the caller must not delete it, nor use it after the plugin is gone.
    return &m_signals;
}

void CMessageCenterPlugin::SetAppName(const QString& name)
{
    m_strAppName = name;
}

void CMessageCenterPlugin::ShowMessageCenter(const QPoint& globalPos, QWidget* parent)
{
    // True again once a parent has taken the pop-up down with it. While it exists, the `parent` of
    // later calls is ignored.
    if (!m_pPopup) {
        m_pPopup = new QFrame(parent, Qt::Popup | Qt::FramelessWindowHint);
        m_pPopup->setObjectName(QStringLiteral("MessageCenterPopup"));
        m_pPopup->setAttribute(Qt::WA_DeleteOnClose, false);
        m_pPopup->setStyleSheet(
            QStringLiteral("QFrame#MessageCenterPopup { background: #26262e; border: 1px solid #3a3a48;"
                           " border-radius: 6px; }"
                           "QLabel { color: #c8c8d8; font-size: 13px; }"));
        auto* layout = new QVBoxLayout(m_pPopup);
        layout->setContentsMargins(20, 16, 20, 16);
        auto* label = new QLabel(m_pPopup);
        label->setObjectName(QStringLiteral("MessageCenterEmpty"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        m_pPopup->setFixedSize(220, 64);
    }
    // Set on every show, so a translator installed since the last one takes effect.
    if (auto* label = m_pPopup->findChild<QLabel*>(QStringLiteral("MessageCenterEmpty")))
        label->setText(tr("There are no messages."));
    // Below the button, centred on it, kept on the screen.
    QPoint topLeft(globalPos.x() - m_pPopup->width() / 2, globalPos.y() + 16);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // With an area from 0 to 1919 and a click at 1900, the wanted 1790 becomes 1919 - 220 =
        // 1699. The qMax keeps the upper limit from falling below the lower one on a screen
        // smaller than the pop-up.
        topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() - m_pPopup->width())));
        topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() - m_pPopup->height())));
    }
    m_pPopup->move(topLeft);
    m_pPopup->show();
    emit m_signals.signalIsHasUnreadMessage(false);
}

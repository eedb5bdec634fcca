// A private Xvfb for tests that need a real X server.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// One private Xvfb for the life of the object, on a display number it picks itself.
class CXvfb
{
public:
    ~CXvfb() { Stop(); }

    // Returns an empty text on success, else what went wrong. Without OpenGL the server starts
    // sooner: it loads no OpenGL driver.
    QString Start(const QSize& screen, bool withOpenGL)
    {
        m_process.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        QStringList args;
        args << QStringLiteral("-noreset") << QStringLiteral("-nolisten") << QStringLiteral("tcp")
             << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-screen") << QStringLiteral("0")
             << QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
        if (!withOpenGL)
            args << QStringLiteral("-extension") << QStringLiteral("GLX");
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(30000))
            return QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        // Xvfb writes the display number once it accepts connections.
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        while (!out.contains('\n')) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return QStringLiteral("Xvfb gave no display: ")
                       + QString::fromLocal8Bit(m_process.readAllStandardError());
            m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            out += m_process.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok)
            return QStringLiteral("Xvfb wrote no display number: ") + QString::fromLatin1(out);
        m_display = QStringLiteral(":%1").arg(number);
        return QString();
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    QString Display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

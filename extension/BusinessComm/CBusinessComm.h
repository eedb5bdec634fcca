#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// Product information from "productInfo.xml" beside the host, read on first request. A
// reading that fails is tried again on the next request; one that succeeds is final.
class CBusinessComm : public QObject
{
public:
    enum : int {
        KeyFirst = 0x10001, // "ZQ_PID"
        KeyLast = 0x10007,  // "ZQ_WATCHDOG_RECEIVE_EMAIL"
    };

    static CBusinessComm* GetInstance();

    // Larger files are refused: the values stay empty and one error is logged per reading.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // An empty path reads the file beside the host executable; tests give their own file and
    // may set a smaller cap.
    explicit CBusinessComm(const QString& productInfoPath = QString(), QObject* parent = nullptr,
                           qint64 maxBytes = kMaxFileBytes);

    // The value of key, or an invalid QVariant when the key is unknown or has no element.
    QVariant GetData(int key);

private:
    void InitProductInfo();

    QString m_path;
    qint64 m_maxBytes = kMaxFileBytes;
    QMap<int, QVariant> m_data;
};

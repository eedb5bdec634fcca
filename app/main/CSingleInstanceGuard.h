#pragma once

#include "platform/SingleInstanceLock.h"

#include <QString>

// Keeps the single-instance lock for the life of the process.
class CSingleInstanceGuard
{
public:
    static CSingleInstanceGuard& Instance();

    // False exactly when another process holds the name; any other failure lets this
    // process go on as the only instance.
    bool Create(const QString& name);
    // False when nothing is held.
    bool Close();

private:
    CSingleInstanceGuard() = default;
    ~CSingleInstanceGuard();

    Platform::SingleInstanceLock m_lock;
    bool m_bHeld = false;
};

#pragma once

#include "platform/SingleInstanceLock.h"

#include <QString>

template <class T>
class CSingleton;

// Keeps the single-instance lock for the life of the process; the kernel releases it if the
// process ends without Close().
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
    friend class CSingleton<CSingleInstanceGuard>;
    CSingleInstanceGuard() = default;
    ~CSingleInstanceGuard();

    Platform::SingleInstanceLock m_lock;
    bool m_bHeld = false;
};

/*
 * Wraps the platform lock for the process-wide guard and remembers whether this process really
 * holds it.
 */
#include "CSingleInstanceGuard.h"

#include "CSingleton.h"

CSingleInstanceGuard& CSingleInstanceGuard::Instance()
{
    return *CSingleton<CSingleInstanceGuard>::Instance();
}

CSingleInstanceGuard::~CSingleInstanceGuard()
{
    Close();
}

bool CSingleInstanceGuard::Create(const QString& name)
{
    const Platform::SingleInstanceLock::Result result = m_lock.Acquire(name);
    m_bHeld = result == Platform::SingleInstanceLock::Result::Acquired && m_lock.IsHeld();
    // A lock that failed for another reason also gives true, but m_bHeld stays false and Close()
    // releases nothing.
    return result != Platform::SingleInstanceLock::Result::HeldElsewhere;
}

bool CSingleInstanceGuard::Close()
{
    if (!m_bHeld)
        return false;
    m_bHeld = false;
    return m_lock.Release();
}

#pragma once

// One process-wide instance of T, created on first use. The creation is thread-safe
// (a function-local static); the object is never destroyed, so it can be used from
// static destructors and after the application object is gone without ordering trouble.
// T needs a default constructor reachable from CSingleton<T> (public, or a friend).
template <class T>
class CSingleton
{
public:
    static T* Instance()
    {
        static T* const s_pInstance = new T();
        return s_pInstance;
    }

    CSingleton() = delete;
};

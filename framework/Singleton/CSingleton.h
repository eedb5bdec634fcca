#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

// The one way this code base makes a process-wide instance. Safe from any thread: the first
// caller creates the object under a lock, every later caller reads it through an atomic.
//
// CSingleton<T>::Instance()
//     Created on first use and never destroyed, so it can be used from static destructors
//     and after the application object is gone without ordering trouble.
//
// CSingleton<T>::Instance(parent)
//     For a QObject owned by a Qt parent: the first call creates it with that call's parent
//     (later parents are ignored). When the object is destroyed the slot is emptied, so a
//     call afterwards creates a new one instead of returning a dangling pointer.
//
// T needs a constructor reachable from CSingleton<T> (public, or `friend class CSingleton<T>`):
// T() for the first form, T(Parent*) for the second (a widget names its parent type:
// Instance<QWidget>(nullptr)). One T uses one of the two forms.
template <class T>
class CSingleton
{
public:
    static T* Instance()
    {
        T* instance = Slot().load(std::memory_order_acquire);
        if (instance)
            return instance;
        std::lock_guard<std::mutex> lock(Mutex());
        instance = Slot().load(std::memory_order_relaxed);
        if (!instance) {
            instance = new T();
            Slot().store(instance, std::memory_order_release);
        }
        return instance;
    }

    template <class Parent = QObject>
    static T* Instance(Parent* parent)
    {
        static_assert(std::is_base_of<QObject, T>::value, "a parented instance must be a QObject");
        T* instance = Slot().load(std::memory_order_acquire);
        if (instance)
            return instance;
        std::lock_guard<std::mutex> lock(Mutex());
        instance = Slot().load(std::memory_order_relaxed);
        if (!instance) {
            instance = new T(parent);
            // Emitted by ~QObject on the destroying thread, before the memory goes.
            QObject::connect(instance, &QObject::destroyed, [instance]() { Forget(instance); });
            Slot().store(instance, std::memory_order_release);
        }
        return instance;
    }

    // A parented instance asked for without a parent.
    static T* Instance(std::nullptr_t) { return Instance<QObject>(nullptr); }

    // The instance if one exists, without creating it.
    static T* Existing() { return Slot().load(std::memory_order_acquire); }

    // Empties the slot when it still holds `instance`. Called from the destruction of a
    // parented instance; a destructor may call it earlier to stop being handed out sooner.
    static void Forget(T* instance)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        T* expected = instance;
        Slot().compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

    CSingleton() = delete;

private:
    static std::atomic<T*>& Slot()
    {
        static std::atomic<T*> s_slot{nullptr};
        return s_slot;
    }
    static std::mutex& Mutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
};

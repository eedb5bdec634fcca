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
//     (later parents are ignored). The slot is emptied as destruction begins, before ~T runs,
//     so no caller is handed an object that is being torn down, and a call afterwards creates
//     a new one instead of returning a dangling pointer.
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
            instance = new Owned(parent);
            Slot().store(instance, std::memory_order_release);
        }
        return instance;
    }

    // A parented instance asked for without a parent.
    static T* Instance(std::nullptr_t) { return Instance<QObject>(nullptr); }

    // The instance if one exists, without creating it.
    static T* Existing() { return Slot().load(std::memory_order_acquire); }

    // Empties the slot when it still holds `instance`. A parented instance already does this
    // itself as its destruction begins.
    static void Forget(T* instance)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        T* expected = instance;
        Slot().compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

    CSingleton() = delete;

private:
    // The parented instance's real type: its destructor runs before ~T, so the slot is empty
    // by the time T's members and children go (QObject::destroyed would come after ~T).
    class Owned final : public T
    {
    public:
        template <class Parent>
        explicit Owned(Parent* parent)
            : T(parent)
        {}
        ~Owned() override { Forget(this); }
    };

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

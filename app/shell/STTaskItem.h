#pragma once

#include <QMetaType>
#include <QVariant>
#include <QtGlobal>

#include <functional>

// One timed callback task of the tool services' scheduler. Once handed to
// CToolClass::AddTask it belongs to the scheduler, which deletes it.
struct STTaskItem
{
    virtual ~STTaskItem() = default;

    // Runs on the scheduler thread with a copy of the payload; may be empty (the task is then
    // dropped when it first comes due). Must not throw.
    std::function<void(QVariant)> callback;
    // Milliseconds between runs, compared as an unsigned number: a negative interval never
    // comes due in practice.
    qint32 interval = 0;
    // Negative repeats forever; otherwise the task runs that many times, and at least once.
    qint32 repeatCount = 0;
    QVariant payload;
    // Scheduler-clock milliseconds of the last run (CTaskScheduler::NowMs(), epoch-based).
    // 0 makes the task due at once; NowMs() makes its first run one interval from now.
    qint64 lastRun = 0;
};

// Three values a task's payload may point to (as "STCallbackData*"); written by
// CToolClass::SetTaskCallbackData and read by callbacks, both under the callback-data mutex.
struct STCallbackData
{
    qint64 value1 = 0;
    qint64 value2 = 0;
    qint64 value3 = 0;
};

Q_DECLARE_METATYPE(STCallbackData*)

#pragma once

#include <QMetaType>

// The step of a job an AI-service request belongs to; carried by every task signal so one
// receiver can tell the steps apart. There is no value 4.
enum ENTaskType {
    TASK_SINGER_LIST = 0,
    TASK_COVER = 1,
    TASK_ADD_QUEUE = 2,
    TASK_QUEUE_POS = 3,
    TASK_TRACK_SEPARATION = 5,
};

// Why a step failed.
enum ENTaskError {
    ERROR_REQUEST_FAILED = 1, // a network or service error
    ERROR_TIMEOUT = 2,        // the request's watch ran out, or the network layer timed out
};

Q_DECLARE_METATYPE(ENTaskType)
Q_DECLARE_METATYPE(ENTaskError)

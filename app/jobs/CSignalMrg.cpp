/*
 * Only hands the parent on to QObject, which then owns the object.
 */
#include "CSignalMrg.h"

CSignalMrg::CSignalMrg(QObject* parent)
    : QObject(parent)
{}

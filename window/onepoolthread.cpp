/*
 * Saves the global pool's thread limit, then puts it back.
 */
#include "onepoolthread.h"

#include <QThreadPool>

OnePoolThread::OnePoolThread() : previousLimit(QThreadPool::globalInstance()->maxThreadCount())
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

OnePoolThread::~OnePoolThread()
{
    // Overlapping instances must end in reverse order.
    QThreadPool::globalInstance()->setMaxThreadCount(previousLimit);
}

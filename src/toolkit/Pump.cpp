#include "toolkit/Pump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <exception>
#include <map>
#include <memory>

namespace Pump {

namespace {

// Views catch up at most this often during a long loop: the input is still handled at
// every pump, but painting tens of thousands of times a second is what a long scan
// would otherwise spend most of its time on.
constexpr qint64 FrameMilliseconds = 33;
// whileWorking handles no message while work has run less than this.
constexpr qint64 QuickWorkMilliseconds = 200;

std::map<int, std::function<void()>> &batches()
{
    static std::map<int, std::function<void()>> map;
    return map;
}

QElapsedTimer &sinceFlush()
{
    static QElapsedTimer timer;
    return timer;
}

} // namespace

void flushBatches()
{
    for (auto &[id, flush] : batches())
        flush();
    sinceFlush().start();
}

void pumpMessages()
{
    if (!sinceFlush().isValid() || sinceFlush().elapsed() >= FrameMilliseconds)
        flushBatches();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void whileWorking(const std::function<void()> &work)
{
    std::exception_ptr failure;
    std::atomic<bool> done = false;
    QObject waker; // lives on this thread: an event posted to it ends a wait
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(
            &waker, [] {}, Qt::QueuedConnection);
    }));
    worker->start();
    // Work that ends within a moment (a small file's count) is waited for as any step is,
    // with no messages handled in between: a click queued before it is handled after it.
    worker->wait(QDeadlineTimer(QuickWorkMilliseconds));
    while (!done) {
        pumpMessages();
        if (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

int registerBatch(std::function<void()> flush)
{
    static int next = 0;
    batches().emplace(++next, std::move(flush));
    return next;
}

void unregisterBatch(int id)
{
    batches().erase(id);
}

} // namespace Pump

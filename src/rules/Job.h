#pragma once

// What the tools' jobs share: the flag a job is stopped by, and the base of the sinks of the
// jobs that read a file's lines.
#include <QtGlobal>
#include <atomic>
#include <limits>

// Whether a job goes on: set when it starts, cleared (the window's Stop, a window closing)
// to end it where the job next looks: a scan's or an edit's next line, a copy's next report.
// A job names its flag as its tool names it (ExtractionRunning, EditRunning; CopyRunning for
// the copies of join and cut). A job's part that runs on a thread of its own (the count pass)
// reads it there while the window's thread clears it.
class RunFlag
{
  public:
    constexpr RunFlag(bool running) : m_running(running) {}
    RunFlag &operator=(bool running)
    {
        m_running.store(running, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return m_running.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> m_running;
};

// Where a job that reads a file's lines hands them. A sink that takes parts is handed a line
// longer than MaxPart a part at a time instead of whole, in memory bounded whatever the
// line's length.
class LineSink
{
  public:
    virtual ~LineSink() = default;
    static constexpr qsizetype MaxPart = 1 << 18; // and the longest part
    virtual bool takesParts() const { return false; }
    // A sink that shows lines where they can be read again from their file (a memo) is
    // handed each line with the file, kept open for it; others with none.
    virtual bool refersToSource() const { return false; }
    // A line is taking long to read (a few megabytes more of it each time): a window pumps
    // its messages here, so that it repaints and takes Stop (which ends the run once the line
    // has been handed on).
    virtual void waiting() {}
    // The most characters of a line handed at once.
    qsizetype partChars() const
    {
        return takesParts() ? MaxPart : std::numeric_limits<qsizetype>::max();
    }
};

#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class QProcess;

// Gives a running program its standard input from a source, block by block. The source is called on a
// thread of its own, so that a source that waits for its bytes (a backup still downloading) or works on
// them (gzip) never holds up the writing of what is already there: the program reads on meanwhile. The
// next block is asked for only while less than InputBacklog waits on either side, so input of any size
// passes through in little memory; a program that reads slowly slows the source down instead of filling
// ours.
class TProgramInput {
  public:
    static constexpr qint64 InputBacklog = 1 << 20;

    // The source returns the next block, empty at the end. It is never called once a stop is asked for
    // or the input halted; its token is asked to stop then (and when this object goes), and a source that
    // waits must then return or throw (what it returns or throws then is not used).
    TProgramInput(QProcess& process, std::function<QByteArray(std::stop_token)> source, std::stop_token stop);
    // Stops the source's thread and waits for it.
    ~TProgramInput();
    TProgramInput(const TProgramInput&) = delete;
    TProgramInput& operator=(const TProgramInput&) = delete;

    // Starts reading the source; call once the program has started. Blocks are written as they come.
    void Start();
    // Writes nothing more and leaves the input open: a program being stopped must not see an end of
    // input, which it would take for the whole of it (psql would commit a restore cut short).
    void Halt();
    // What the source threw, if it threw: the program has then been ended at once, input open.
    std::exception_ptr Failure() const { return FFailure; }

  private:
    // The source's thread: reads blocks ahead while there is room for them.
    void ReadAhead(std::stop_token stop);
    // The program's thread: writes the blocks read ahead while the program takes them.
    void Feed();

    QProcess& FProcess;
    std::function<QByteArray(std::stop_token)> FSource;
    std::stop_token FStop;
    // Cut when this goes: a process that outlives it may still signal while it is reaped.
    QMetaObject::Connection FWritten;
    QMetaObject::Connection FFailed;
    // Receives the source thread's calls to Feed on the program's thread; those still waiting go with it.
    QObject FFeedContext;
    bool FHalted = false;
    std::exception_ptr FFailure;

    // Shared by the two threads.
    std::mutex FMutex;
    std::condition_variable_any FTaken;
    std::deque<QByteArray> FBlocks;
    qint64 FQueued = 0;
    bool FSourceEnded = false;
    std::exception_ptr FSourceFailure;

    std::jthread FReader; // last: it stops and is waited for before anything above goes
};

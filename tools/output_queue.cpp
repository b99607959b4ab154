#include "tools/output_queue.h"

#include <deque>
#include <mutex>  // std::lock_guard (the Windows build has it too)

#if defined(_WIN32)
// The Windows build's C++ runtime (mingw-w64's win32 thread model) has no
// std::thread: Windows' own threads, lock and condition variable.
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "tools/console.h"

namespace zelvik {

namespace {

#if defined(_WIN32)
class Lock {
  public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    void Wait(CONDITION_VARIABLE *condition) {
        SleepConditionVariableSRW(condition, &lock_, INFINITE, 0);
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Signal {
  public:
    void Wait(Lock *lock) { lock->Wait(&condition_); }
    void Notify() { WakeAllConditionVariable(&condition_); }

  private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

class Thread {
  public:
    template <typename Body>
    explicit Thread(Body *body) {
        handle_ = CreateThread(nullptr, 0, &Start<Body>, body, 0, nullptr);
    }
    bool Started() const { return handle_ != nullptr; }
    void Join() {
        if (handle_ != nullptr) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

  private:
    template <typename Body>
    static DWORD WINAPI Start(void *body) {
        static_cast<Body *>(body)->Run();
        return 0;
    }

    HANDLE handle_ = nullptr;
};
#else
using Lock = std::mutex;

class Signal {
  public:
    void Wait(Lock *lock) {
        std::unique_lock<std::mutex> held(*lock, std::adopt_lock);
        condition_.wait(held);
        held.release();  // still locked: the caller's lock_guard lets it go
    }
    void Notify() { condition_.notify_all(); }

  private:
    std::condition_variable condition_;
};

// The thread takes no stop signal: SIGINT and SIGTERM go to the watch's
// thread, whose wait they end at once.
class Thread {
  public:
    template <typename Body>
    explicit Thread(Body *body) {
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        thread_ = std::thread([body] { body->Run(); });  // with the mask of its maker
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    bool Started() const { return thread_.joinable(); }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::thread thread_;
};
#endif

class QueuedOutput : public Output {
  public:
    QueuedOutput(std::unique_ptr<Output> output, const char *name, size_t limit)
        : output_(std::move(output)), name_(name), limit_(limit), thread_(this) {}
    ~QueuedOutput() override { End(); }

    bool Take(const WatchEvent &event) override {
        if (!thread_.Started()) {
            return output_->Take(event);  // no thread to be had: in turn, as it comes
        }
        std::lock_guard<Lock> hold(lock_);
        if (queue_.size() >= limit_) {
            if (!full_said_) {
                Say(std::string("preadcard-read: ") + name_ +
                    ": too many events waiting; dropping the newest");
                full_said_ = true;
            }
            return true;
        }
        full_said_ = false;
        queue_.push_back(event);
        changed_.Notify();
        return true;
    }

    void End() override {
        if (ended_) {
            return;
        }
        ended_ = true;
        {
            std::lock_guard<Lock> hold(lock_);
            ending_ = true;
            changed_.Notify();
        }
        thread_.Join();
        output_->End();
    }

    // The thread: takes the events in order until End and the queue empty.
    void Run() {
        for (;;) {
            WatchEvent event;
            {
                std::lock_guard<Lock> hold(lock_);
                while (queue_.empty() && !ending_) {
                    changed_.Wait(&lock_);
                }
                if (queue_.empty()) {
                    return;
                }
                event = std::move(queue_.front());
                queue_.pop_front();
            }
            output_->Take(event);
        }
    }

  private:
    std::unique_ptr<Output> output_;
    const char *name_;
    const size_t limit_;
    Lock lock_;
    Signal changed_;
    std::deque<WatchEvent> queue_;
    bool ending_ = false;  // under lock_: End came
    bool ended_ = false;   // End's own: it ran
    bool full_said_ = false;
    Thread thread_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<Output> Queued(std::unique_ptr<Output> output, const char *name, size_t limit) {
    return std::make_unique<QueuedOutput>(std::move(output), name, limit);
}

}  // namespace zelvik

// A thread, a lock and a signal between threads for preadcard-read's
// outputs, on every platform: the Windows build's C++ runtime (mingw-w64's
// win32 thread model) has no std::thread, so there they are Windows' own.
// A thread made here takes no stop signal: SIGINT and SIGTERM go to the
// watch's thread, whose wait they end at once.
#ifndef ZELVIK_TOOLS_THREADS_H
#define ZELVIK_TOOLS_THREADS_H

#include <chrono>
#include <mutex>  // std::lock_guard (the Windows build has it too)

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <thread>
#endif

namespace zelvik {

#if defined(_WIN32)
class Lock {
  public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    void Wait(CONDITION_VARIABLE *condition, DWORD ms) {
        SleepConditionVariableSRW(condition, &lock_, ms, 0);
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Signal {
  public:
    // With `lock` held: until Notify (or, rarely, for nothing).
    void Wait(Lock *lock) { lock->Wait(&condition_, INFINITE); }
    // The same, for at most `wait`.
    void WaitFor(Lock *lock, std::chrono::milliseconds wait) {
        lock->Wait(&condition_, static_cast<DWORD>(wait.count() < 0 ? 0 : wait.count()));
    }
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
    ~Thread() { Join(); }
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
    // With `lock` held: until Notify (or, rarely, for nothing).
    void Wait(Lock *lock) {
        std::unique_lock<std::mutex> held(*lock, std::adopt_lock);
        condition_.wait(held);
        held.release();  // still locked: the caller's lock_guard lets it go
    }
    // The same, for at most `wait`.
    void WaitFor(Lock *lock, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> held(*lock, std::adopt_lock);
        condition_.wait_for(held, wait);
        held.release();
    }
    void Notify() { condition_.notify_all(); }

  private:
    std::condition_variable condition_;
};

class Thread {
  public:
    // Starts body->Run() on a thread of its own.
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
    ~Thread() { Join(); }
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

}  // namespace zelvik

#endif

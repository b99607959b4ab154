// The lock that lets one call into the library run at a time. Windows
// builds use a slim reader/writer lock: the Windows C++ runtime that the
// DLL links statically has no std::mutex.
#ifndef PREADCARD_LIBRARY_LOCK_H
#define PREADCARD_LIBRARY_LOCK_H

#if defined(_WIN32)
#include <windows.h>

namespace preadcard {

class LibraryLock {
  public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace preadcard
#else
#include <mutex>

namespace preadcard {

using LibraryLock = std::mutex;

}  // namespace preadcard
#endif

#endif

// A reader backend: what the exported functions do once the setting
// has chosen how to reach a reader.
#ifndef PREADCARD_BACKEND_H
#define PREADCARD_BACKEND_H

#include <cstdint>
#include <string>
#include <vector>

#include "read_info.h"

namespace preadcard {

// One reader that a backend covers (PreadcardReaderEntry).
struct ReaderEntry {
    std::string setting;  // opens it alone; PreadcardRead's `which`
    std::string name;     // UTF-8, as ReadInfo's reader
    int32_t backend = PREADCARD_BACKEND_NONE;
    int32_t state = PREADCARD_STATE_UNKNOWN;
    int32_t port = 0;  // the port value that an open of `setting` alone gives
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Opens the port; called once for each backend made. Writes the port
    // value (see preadcard.h).
    virtual bool Open(int32_t *port) = 0;

    // Reads on the open port: writes what it found, the reader and the
    // backend included. The port is open (the caller sees to that).
    virtual void Read(ReadInfo *info) = 0;

    // Succeeds when a port was open; the port is closed afterwards.
    virtual bool Close() = 0;

    // Appends the readers that the open port covers, with their states;
    // false (with the reason) when they cannot be told.
    virtual bool List(std::vector<ReaderEntry> *entries, int32_t *reason) = 0;

    // Reads the one reader whose entry's setting is `setting`; false when
    // this backend covers no such reader (`info` untouched).
    virtual bool ReadOne(const std::string &setting, ReadInfo *info) = 0;

    // Waits up to `timeout_ms` for a change since the last List or Wait
    // (or, before any List, since the states that it takes itself); true
    // when something changed or may have (look again), false when nothing
    // did or Cancel ended it.
    virtual bool Wait(uint32_t timeout_ms) = 0;

    // Ends a Wait in flight at once, or the next one where none is; called
    // from another thread, while Wait may run, and never blocks.
    virtual void Cancel() = 0;
};

// A pause that another thread may end early: the waits of backends that
// cannot wait on a change (and the pauses between PC/SC's tries).
class Pause {
  public:
    Pause();
    ~Pause();
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;

    // Sleeps up to `ms` milliseconds; false at once when Cancel came first
    // (since the last pause that it ended).
    bool Sleep(uint32_t ms);
    // Ends the pause in flight, or the next one.
    void Cancel();
    // Whether a Cancel came that no pause has ended yet; takes it.
    bool Cancelled();

  private:
    struct State;
    State *state_;
};

}  // namespace preadcard

#endif

// preadcard-read's standard output and standard error, and the signals
// that end it: UTF-8 text on every platform (a Windows console gets it as
// UTF-16), a closed pipe told rather than fatal.
#ifndef ZELVIK_TOOLS_CONSOLE_H
#define ZELVIK_TOOLS_CONSOLE_H

#include <csignal>
#include <string>

namespace zelvik {

// The signal that asked the program to end (SIGINT, SIGTERM; on Windows
// Ctrl+C as SIGINT, the console closed or the user logging off as
// SIGTERM), 0 while none did.
extern volatile std::sig_atomic_t g_stop;

// From now on SIGINT and SIGTERM set g_stop, and end a pause at once; a
// closed pipe is a write error, not a death.
void CatchStopSignals();
void IgnoreClosedPipes();

// Writes and flushes `text` on standard output; false when it could not
// (said on standard error, but for a reader that went away: a closed pipe
// ends the program without a word).
bool Write(const std::string &text);

// One line on standard error.
void Say(const std::string &line);

// Whether standard output is a pipe (or socket) whose reader has gone,
// asked without writing to it.
bool OutputClosed();

}  // namespace zelvik

#endif

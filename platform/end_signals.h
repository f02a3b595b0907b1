#pragma once
// SIGTERM, SIGHUP (logout) and SIGINT end the tracker in order rather than at once:
// the handler only notes the signal, and the window loop turns the note into an end
// request (pc::Display::takeEndRequest) for the program.
//
// Concurrency: the handler writes one lock-free atomic; any thread may read it.
namespace ktr::platform {

// Replaces the default action of the three signals; call once, before the threads.
void installEndSignals();
// True once a signal has arrived (stays true).
bool endSignalled();
// The number of the first signal that arrived; 0 before any.
int endSignal();
// The program's exit status after its orderly end: 128 + the signal's number when
// a signal ended it, as shells expect of a program a signal ends; else `status`.
int exitStatusAfter(int status);

}  // namespace ktr::platform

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

}  // namespace ktr::platform

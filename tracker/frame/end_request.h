#pragma once
// Thrown where the program takes a key or waits when it is ended from outside (a
// signal, the window destroyed); the program's entry catches it, keeps an unsaved
// song and shuts down (tracker/app/end_watch.h).
namespace ktr::tracker {

struct EndRequested {};

}  // namespace ktr::tracker

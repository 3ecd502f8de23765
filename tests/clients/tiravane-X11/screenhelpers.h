// What the grabber tests do to and read from a test X server and this process: known pictures on
// the root window, a shrinking screen, and counts of the resources a grabber could leave behind.
#ifndef TIRAVANE_TESTS_SCREENHELPERS_H
#define TIRAVANE_TESTS_SCREENHELPERS_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/shm.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Makes the root window's background the picture pixel(x, y) (raw pixel values in the root
// visual) and clears the root to it, so the picture stays when windows come and go.
bool PaintRoot(const std::string& display, const std::function<unsigned long(int, int)>& pixel);

// Shrinks (or grows back up to its start size) the screen through RandR, from a connection of
// its own whose changes outlive it.
bool ResizeScreen(const std::string& display, int width, int height);

// Number of clients the X server knows (X-Resource extension); -1 when it has no such extension.
int CountServerClients(Display* dpy);
// The System V shared-memory segments that a process created and that are still present.
std::vector<shmid_ds> SegmentsCreatedBy(pid_t pid);
// Bytes of heap in use in this process.
size_t HeapInUse();

#endif

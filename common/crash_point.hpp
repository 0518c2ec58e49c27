#pragma once
// Exact places where a test may have the program killed, to show that whatever moment a real
// kill or power cut strikes at, the next open finds the project whole. Every file-system change
// made through the seam and every commit (of a write transaction, or of a write made outside
// one) is one such place, counted on the program's main thread and on the threads of commands
// that run apart from it (the export runs on threads of its own, at no fixed moment, and is not
// counted). With QUOBEL_KILL_AT=N in the environment, the process kills itself (SIGKILL, so
// nothing is flushed or undone) right after the Nth of them; without it nothing happens.
namespace common {

void crash_point();

// A named place where a test may hold the program while another one works on the same project.
// With QUOBEL_HOLD_AT=NAME and QUOBEL_HOLD_FIFO=PATH (a FIFO the test made) in the environment, the
// first time any thread reaches the hold point NAME it opens the FIFO for writing and closes it
// again (the test, reading, learns that the program is there), then opens it for reading and waits
// until the test has opened and closed it for writing. Otherwise nothing happens.
void hold_point(const char* name);

// While one lives, the crash points of its thread are counted as the main thread's are.
class CountedCrashPoints {
 public:
  CountedCrashPoints();
  ~CountedCrashPoints();
  CountedCrashPoints(const CountedCrashPoints&) = delete;
  CountedCrashPoints& operator=(const CountedCrashPoints&) = delete;

 private:
  bool was_ = false;
};

}  // namespace common

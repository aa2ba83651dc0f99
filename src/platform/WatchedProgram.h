#pragma once
// A program started on the user's behalf that this process does not wait for (a desktop
// launcher such as xdg-open): it runs without a shell, in a session of its own, with its
// standard streams on /dev/null and the default signal dispositions and mask, and it may
// outlive this process. While it is watched, a descriptor tells when it ended, and how.
// Thread safety: one thread at a time per object.
#include <string>
#include <vector>

#include "platform/LocalSocket.h"

class CWatchedProgram {
  public:
    CWatchedProgram() = default;
    CWatchedProgram(CWatchedProgram&&) noexcept = default;
    CWatchedProgram& operator=(CWatchedProgram&&) noexcept = default;
    // Stops watching; a program still running goes on.
    ~CWatchedProgram() = default;

    // Starts `program` (looked up through PATH) with `arguments` after its name. 0 when it
    // runs; the errno value when it could not be started (ENOENT: there is no such program).
    // A program that runs but cannot be watched (a kernel without pidfd) leaves Fd() at -1.
    int Start(const std::string& program, const std::vector<std::string>& arguments);

    // Becomes readable when the watched program has ended; -1 when none is watched.
    int Fd() const { return pidfd_.Get(); }

    // Once Fd() became readable: the program's exit code, or -1 when it ended on a signal; the
    // watch ends. -1 too when nothing is watched or the program has not ended yet (it is then
    // no longer watched).
    int TakeExitCode();

  private:
    CFileHandle pidfd_;
};

#pragma once
// The process's file-size limit lowered for one step of a test, so that a write past it fails
// (EFBIG) as a full disk would fail it: SIGXFSZ is ignored meanwhile, and both the limit and
// the signal's handler come back with Lift or at the end of the scope.
#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        held_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        held_ = held_ && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit was lowered.
    bool Held() const { return held_; }

    // Puts the limit and the handler back. False when the limit could not be restored.
    bool Lift() {
        if (lifted_)
            return true;
        lifted_ = true;
        const bool restored = !held_ || ::setrlimit(RLIMIT_FSIZE, &saved_) == 0;
        std::signal(SIGXFSZ, oldHandler_);
        return restored;
    }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool held_ = false;
    bool lifted_ = false;
};

}  // namespace testsupport

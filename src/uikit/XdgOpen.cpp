#include "uikit/XdgOpen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include "platform/WatchedProgram.h"

namespace {

// A launcher that cannot hand its target on fails within this time. One that ends later ran
// the browser or file manager itself, and ends as that program does: when the user closes it.
constexpr qint64 kFailureWindowMs = 15000;

// Lives while its launcher runs (at most as long as the application), then goes.
class CLaunchWatch final : public QObject {
  public:
    CLaunchWatch(CWatchedProgram program, std::function<void()> failed)
        : QObject(QCoreApplication::instance()),
          program_(std::move(program)),
          failed_(std::move(failed)),
          notifier_(program_.Fd(), QSocketNotifier::Read, this) {
        started_.start();
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            notifier_.setEnabled(false);
            const bool soon = started_.elapsed() < kFailureWindowMs;
            if (program_.TakeExitCode() != 0 && soon && failed_)
                failed_();
            deleteLater();
        });
    }

  private:
    CWatchedProgram program_;
    std::function<void()> failed_;
    QSocketNotifier notifier_;
    QElapsedTimer started_;
};

}  // namespace

bool OpenWithXdgOpen(const QString& target, std::function<void()> failed) {
    CWatchedProgram program;
    if (program.Start("xdg-open", {target.toStdString()}) != 0)
        return false;
    if (program.Fd() >= 0 && QCoreApplication::instance() != nullptr)
        new CLaunchWatch(std::move(program), std::move(failed));
    return true;
}

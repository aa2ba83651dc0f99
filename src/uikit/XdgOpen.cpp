#include "uikit/XdgOpen.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/WatchedProgram.h"

namespace {

// Lives while its launcher runs (at most as long as the application), then goes.
class CLaunchWatch final : public QObject {
  public:
    CLaunchWatch(CWatchedProgram program, std::function<void()> failed)
        : QObject(QCoreApplication::instance()),
          program_(std::move(program)),
          failed_(std::move(failed)),
          notifier_(program_.Fd(), QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            notifier_.setEnabled(false);
            if (program_.TakeExitCode() != 0 && failed_)
                failed_();
            deleteLater();
        });
    }

  private:
    CWatchedProgram program_;
    std::function<void()> failed_;
    QSocketNotifier notifier_;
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

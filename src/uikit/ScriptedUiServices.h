#pragma once
// Scripted stand-ins for the UI services: tests queue the answers the user would give and
// read back what was asked. Install them with CScriptedUiServices, which puts all four in
// place for its lifetime. Thread safety: UI thread only.
#include <QList>
#include <QVariant>
#include <deque>

#include "uikit/UiServices.h"

class CScriptedMessageBoxes final : public IMessageBoxService {
  public:
    struct Call {
        QString text;
        unsigned style;
        QWidget* parent;  // the window that owns the box (only for comparing)
    };
    // Queues the answer to the next box.
    void Answer(int answer) { answers_.push_back(answer); }
    // An OK-only box needs no scripted answer; any other box without one counts as
    // unexpected and answers Cancel (No for a Yes/No box).
    int Show(QWidget* parent, const QString& text, unsigned style) override;

    const QList<Call>& Calls() const { return calls_; }
    int Unexpected() const { return unexpected_; }
    size_t PendingAnswers() const { return answers_.size(); }

  private:
    std::deque<int> answers_;
    QList<Call> calls_;
    int unexpected_ = 0;
};

class CScriptedFileDialogs final : public IFileDialogService {
  public:
    struct Call {
        QString kind;  // "open", "openMany", "save", "folder"
        QString caption;
        QString dir;
        QString filter;
    };
    // Queues the answer to the next chooser: a path (a list for GetOpenFileNames); an empty
    // answer cancels. Without a queued answer the chooser is cancelled.
    void Answer(const QString& path) { answers_.push_back(QStringList{path}); }
    void AnswerMany(const QStringList& paths) { answers_.push_back(paths); }

    QString GetOpenFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QStringList GetOpenFileNames(QWidget*, const QString& caption, const QString& dir,
                                 const QString& filter) override;
    QString GetSaveFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString GetExistingDirectory(QWidget*, const QString& caption, const QString& dir) override;

    const QList<Call>& Calls() const { return calls_; }

  private:
    QStringList Next(const QString& kind, const QString& caption, const QString& dir,
                     const QString& filter);
    std::deque<QStringList> answers_;
    QList<Call> calls_;
};

class CScriptedDesktop final : public IDesktopService {
  public:
    struct Call {
        QString kind;  // "url", "showFile", "folder"
        QString target;
    };
    // A call answers SetResult's value at once; none of them fails later.
    bool OpenUrl(const QUrl& url, const std::function<void()>&) override {
        return Record(QStringLiteral("url"), url.toString());
    }
    bool ShowFileInFolder(const QString& path, const std::function<void()>&) override {
        return Record(QStringLiteral("showFile"), path);
    }
    bool OpenFolder(const QString& path, const std::function<void()>&) override {
        return Record(QStringLiteral("folder"), path);
    }

    void SetResult(bool result) { result_ = result; }
    const QList<Call>& Calls() const { return calls_; }

  private:
    bool Record(const QString& kind, const QString& target) {
        calls_.append({kind, target});
        return result_;
    }
    QList<Call> calls_;
    bool result_ = true;
};

class CScriptedClock final : public IClockService {
  public:
    explicit CScriptedClock(int64_t now = 0) : now_(now) {}
    void Set(int64_t now) { now_ = now; }
    void Advance(int64_t seconds) { now_ += seconds; }
    int64_t CurrentTime() override { return now_; }
    QDateTime CurrentDateTime() override { return QDateTime::fromSecsSinceEpoch(now_); }

  private:
    int64_t now_;
};

// All four scripted services, installed for the object's lifetime.
class CScriptedUiServices {
  public:
    CScriptedUiServices();
    CScriptedMessageBoxes messages;
    CScriptedFileDialogs files;
    CScriptedDesktop desktop;
    CScriptedClock clock;

  private:
    CScopedUiServices scope_;
};

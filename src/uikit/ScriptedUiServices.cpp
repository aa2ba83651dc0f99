/*
 * Answers message boxes and file choosers from queues and logs each request. A request is logged
 * first, then takes the oldest queued answer, or a default when the queue is empty. The four
 * choosers share one queue through Next, so answers must be queued in the order the choosers open.
 */
#include "uikit/ScriptedUiServices.h"

int CScriptedMessageBoxes::Show(QWidget* parent, const QString& text, unsigned style) {
    calls_.append({text, style, parent});
    // A queued answer is used up even by an OK-only box.
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    switch (style & kMbButtonsMask) {
        case kMbOk:
            return kIdOk;
        case kMbYesNo:
            ++unexpected_;
            return kIdNo;
        default:
            ++unexpected_;
            return kIdCancel;
    }
}

QStringList CScriptedFileDialogs::Next(const QString& kind, const QString& caption,
                                       const QString& dir, const QString& filter) {
    calls_.append({kind, caption, dir, filter});
    if (answers_.empty())
        return {};
    QStringList answer = answers_.front();
    answers_.pop_front();
    // Empty paths are dropped, so an empty answer becomes an empty list, which value(0) turns into
    // an empty path.
    answer.removeAll(QString());
    return answer;
}

QString CScriptedFileDialogs::GetOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                              const QString& filter) {
    return Next(QStringLiteral("open"), caption, dir, filter).value(0);
}

QStringList CScriptedFileDialogs::GetOpenFileNames(QWidget*, const QString& caption,
                                                   const QString& dir, const QString& filter) {
    return Next(QStringLiteral("openMany"), caption, dir, filter);
}

QString CScriptedFileDialogs::GetSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                              const QString& filter) {
    return Next(QStringLiteral("save"), caption, dir, filter).value(0);
}

QString CScriptedFileDialogs::GetExistingDirectory(QWidget*, const QString& caption,
                                                   const QString& dir) {
    return Next(QStringLiteral("folder"), caption, dir, QString()).value(0);
}

// scope_ is declared after the four services, so it is built after them and destroyed before them.
CScriptedUiServices::CScriptedUiServices()
    : scope_(CUiServiceSet{&messages, &files, &desktop, &clock}) {}

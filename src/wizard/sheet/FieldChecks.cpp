/*
 * Checks what the user typed or chose in a dialog's controls. Each check reads a control or a
 * passed value and returns true, or ends in one shared refusal that shows a warning, moves the
 * focus and returns false, so a caller can return the result directly. The path checks build on
 * each other: the text is judged first, and only then is a folder created.
 */
#include "wizard/sheet/FieldChecks.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "model/FileHelpers.h"
#include "model/TextHelpers.h"
#include "platform/FolderTree.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiServices.h"

QString FormatMessage(const char* builtInTemplate, std::initializer_list<CFormatArg> args) {
    QString out;
    FillFormat(QString::fromUtf8(builtInTemplate), args, out);
    return out;
}

bool RefuseField(CTavoCustomDialog& dialog, const QString& text, int id) {
    AppMessageBox(&dialog, text, kMbOk | kMbIconWarning);
    // The focus moves after the message box, so the user lands on the control once the box is
    // closed.
    dialog.GotoControl(id);
    return false;
}

bool CheckNumberField(CTavoCustomDialog& dialog, int id, int lower, int upper, const char* label) {
    const auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id));
    const QString text = edit ? edit->text() : QString();
    // An empty text, or an id that is not a line edit, starts as refused.
    bool digitsOnly = !text.isEmpty();
    long long value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            digitsOnly = false;
            break;
        }
        // Beyond the upper bound the exact value no longer matters.
        value = std::min<long long>(value * 10 + (c.unicode() - u'0'), 1LL << 40);
    }
    if (digitsOnly && value >= lower && value <= upper)
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseEnterNumberText, {lower, upper, label}), id);
}

bool CheckSelection(CTavoCustomDialog& dialog, int id, const char* label) {
    const auto* combo = qobject_cast<QComboBox*>(dialog.Control(id));
    if (combo && combo->currentIndex() >= 0)
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseSelectText, {label}), id);
}

QString FieldText(const CTavoCustomDialog& dialog, int id) {
    QWidget* control = dialog.Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    // A combo box that is not editable yields "", so CheckRequiredField refuses it even with an
    // item selected; CheckSelection is the check for that kind.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->isEditable() ? combo->currentText() : QString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return plain->toPlainText();
    return {};
}

bool CheckRequiredField(CTavoCustomDialog& dialog, int id, const char* label) {
    if (!FieldText(dialog, id).isEmpty())
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseEnterText, {label}), id);
}

bool CheckFileField(CTavoCustomDialog& dialog, int id, const char* label) {
    const QString path = FieldText(dialog, id);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QFile file(path);
        // Opening the file proves that it can be read, which its mere existence does not; the
        // QFile closes it again on return.
        if (file.open(QIODevice::ReadOnly))
            return true;
    }
    return RefuseField(dialog, FormatMessage(kPleaseSelectFileText, {label}), id);
}

int EnsureAbsoluteFolder(const std::string& text) {
    std::string folder = text;
    // The size test keeps the root "/" whole. "/data/" becomes "/data", and "/data//" loses just
    // one slash.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder.front() != '/')
        return EINVAL;
    return CreateFolderTree(folder);
}

std::string DialogPathProblem(const std::string& path) {
    if (std::string why = StoredPathProblem(path); !why.empty())
        return why;
    std::error_code ec;
    // A path with U+FFFD is accepted if it exists, because the character is then really part of
    // the name. The error code overload does not throw, and a failed lookup counts as not
    // existing.
    if (path.find("\xEF\xBF\xBD") == std::string::npos || std::filesystem::exists(path, ec))
        return {};
    return "it holds the character U+FFFD, which a dialog shows for the bytes of a name that "
           "are not UTF-8, and names nothing that is there, so the name it stands for cannot be "
           "told (rename the file or folder, or make the task with brisklyn-bench make-task, "
           "which takes a name's bytes as they are): \"" +
           PrintableName(path) + "\"";
}

bool CheckDialogPath(CTavoCustomDialog& dialog, const std::string& path, int id) {
    const std::string why = DialogPathProblem(path);
    if (why.empty())
        return true;
    return RefuseField(dialog, QString::fromStdString("This path cannot be used: " + why + "."),
                       id);
}

bool EnsureFolderField(CTavoCustomDialog& dialog, int id, const char* label) {
    const std::string path = dialog.TextBytes(id);
    // This must run before the folder is created, or a path with a replaced character would become
    // a new folder under the wrong name.
    if (!CheckDialogPath(dialog, path, id))
        return false;
    if (!path.empty() && EnsureAbsoluteFolder(path) == 0)
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseSelectFolderText, {label}), id);
}

bool CheckPrivateKeyFile(CTavoCustomDialog& dialog, int id) {
    return CheckFileField(dialog, id, "Private Key");
}

bool CheckProxySettings(CTavoCustomDialog& dialog, const std::string& proxyHost, int buttonId) {
    if (!proxyHost.empty())
        return true;
    return RefuseField(dialog,
                       QStringLiteral("Please set the Options if you want to Use Proxy Server."),
                       buttonId);
}

/*
 * Builds a multi-line SQL edit with its four buttons and carries out a click on one of them. A
 * page creates the controls with MakeSqlEdit and AddSqlEditButtons, then passes button ids to
 * RunSqlEditButton, which finds the edit through the same CSqlEditIds and calls the matching
 * helper. No state is kept here between calls.
 */
#include "wizard/pages/SqlEditButtons.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <string>

#include "model/FileHelpers.h"
#include "platform/FileSystem.h"
#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiServices.h"

namespace {

// The text of a file chosen to add, decoded by its byte-order mark or content. False when it
// cannot be opened for reading as a file.
bool ReadSqlFile(const QString& path, QString& text) {
    // Never waits on a FIFO or a device chosen in its place: those are refused at once.
    int fd = -1;
    struct stat st {};
    if (OpenRegularFileToRead(QFile::encodeName(path).toStdString(), fd, st) != 0)
        return false;
    std::string decoded;
    ReadTextFile(fd, decoded);
    ::close(fd);
    // fromStdString reads the bytes as UTF-8, so the decoded text has to be UTF-8 whatever the
    // file's own encoding.
    text = QString::fromStdString(decoded);
    return true;
}

void SelectAllSqlText(QPlainTextEdit* edit) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    edit->ensureCursorVisible();
}

void EmptySqlText(QPlainTextEdit* edit) {
    // setPlainText also clears the undo history, so the user cannot undo this.
    edit->setPlainText(QString());
}

void PasteSqlText(QPlainTextEdit* edit, bool caretToEnd) {
    // Moving the caret drops the selection, so nothing is replaced. With "a;b" in the edit, "b"
    // selected and "c" on the clipboard, the result is "a;bc" with caretToEnd and "a;c" without.
    if (caretToEnd)
        edit->moveCursor(QTextCursor::End);
    edit->setFocus(Qt::OtherFocusReason);
    // insertPlainText replaces the selection; a clipboard without text puts in nothing.
    edit->insertPlainText(QApplication::clipboard()->text());
}

void AddSqlTextFromFile(CTavoCustomDialog& page, QPlainTextEdit* edit) {
    const QString path = UiServices().files->GetOpenFileName(
        &page, QString(), QString(), QStringLiteral("SQL File (*.sql);;Text File (*.txt)"));
    // An empty path means the file dialog was cancelled; the text stays as it is and only the
    // focus returns to the edit.
    if (!path.isEmpty()) {
        QString text;
        if (!ReadSqlFile(path, text)) {
            AppMessageBox(&page, QString::fromUtf8(kFailedToOpenSqlFileText),
                          kMbOk | kMbIconWarning);
        } else {
            // Going to the end first drops any selection, which the insertion would otherwise
            // overwrite.
            edit->moveCursor(QTextCursor::End);
            edit->insertPlainText(text);
            edit->moveCursor(QTextCursor::End);
            edit->ensureCursorVisible();
        }
    }
    edit->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void RunSqlEditButton(CTavoCustomDialog& page, const CSqlEditIds& ids, int id, bool pasteAtEnd) {
    // The cast is unchecked: ids.edit must name a QPlainTextEdit on this page. An id that is none
    // of the four buttons does nothing.
    auto* edit = static_cast<QPlainTextEdit*>(page.Control(ids.edit));
    if (id == ids.selectAll) {
        SelectAllSqlText(edit);
    } else if (id == ids.empty) {
        EmptySqlText(edit);
    } else if (id == ids.paste) {
        PasteSqlText(edit, pasteAtEnd);
    } else if (id == ids.addFromFile) {
        AddSqlTextFromFile(page, edit);
    }
}

QPlainTextEdit* MakeSqlEdit(QWidget* parent, int id) {
    auto* edit = MakeControl<QPlainTextEdit>(parent, id);
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return edit;
}

void AddSqlEditButtons(QWidget* parent, QBoxLayout* row, const CSqlEditIds& ids) {
    for (int id : {ids.selectAll, ids.empty, ids.paste, ids.addFromFile}) {
        auto* button = MakeControl<QPushButton>(parent, id);
        // A push button in a dialog is auto-default unless told otherwise, and Enter could then
        // press it.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
}

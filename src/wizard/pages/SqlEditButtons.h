#pragma once
// The four buttons that go with every SQL edit of the task pages: select all, empty, paste from
// the clipboard and add a file's text. The before-and-after page has two such edits, the script
// page one; each page routes the button ids of an edit here.
// Thread safety: UI thread only.
class QBoxLayout;
class QPlainTextEdit;
class QWidget;
class CTavoCustomDialog;

inline constexpr char kFailedToOpenSqlFileText[] = "Failed to open the SQL file!";

// One SQL edit and its buttons, by control id.
struct CSqlEditIds {
    int edit;
    int selectAll;
    int empty;
    int paste;
    int addFromFile;

    bool IsButton(int id) const {
        return id == selectAll || id == empty || id == paste || id == addFromFile;
    }
};

// A multi-line SQL edit as the pages use it: Enter makes a new line, Tab moves the focus on, and
// the view scrolls as text is typed.
QPlainTextEdit* MakeSqlEdit(QWidget* parent, int id);
// The four buttons of `ids`, appended to `row` in their order.
void AddSqlEditButtons(QWidget* parent, QBoxLayout* row, const CSqlEditIds& ids);

// Runs button `id` of `ids` (one of its four) on the page's edit:
// - Select All: focuses the edit and selects all its text;
// - Empty: empties the edit;
// - Paste: replaces the edit's selection with the clipboard's text (none: nothing is put in)
//   and focuses it; with `pasteAtEnd` the caret goes to the end of the text first;
// - Add from a file: asks for an SQL or text file and appends its text directly after the
//   edit's text (no line break between them), the caret at the end; a file that cannot be
//   opened is reported with "Failed to open the SQL file!". The edit has the focus afterwards.
void RunSqlEditButton(CTavoCustomDialog& page, const CSqlEditIds& ids, int id, bool pasteAtEnd);

#pragma once
// The state of the main window's commands as one update pass decides it: the task list sets
// what depends on the tasks, then the frame what depends on its bars and dialogs; what no part
// sets stays as the command has it.
// Thread safety: UI thread only.
#include <QString>
#include <optional>
#include <vector>

struct CCmdUI {
    int id = 0;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<QString> text;

    void Enable(bool on) { enabled = on; }
    void SetCheck(bool on) { checked = on; }
    void SetText(const QString& value) { text = value; }
};

using CCmdUIList = std::vector<CCmdUI>;

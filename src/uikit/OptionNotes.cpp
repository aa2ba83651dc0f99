/*
 * Builds notes whose texts come from the "Common" interface strings, with a built-in English text
 * for an id that has none. The label and the hover text both go through CommonText, which looks
 * the section up on each call.
 */
#include "uikit/OptionNotes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

#include "uikit/UiStringTable.h"

namespace {

// The texts where the interface-string file has none.
constexpr char kNotAppliedNote[] = "(runs do not use it)";
constexpr char kNoUploadNote[] = "Stored only: task runs do not upload backup files.";
constexpr char kWindowsOnlyConnection[] =
    "Shared memory and named pipes are Windows connection kinds; on Linux a connection uses "
    "TCP/IP.";

QString CommonText(unsigned id, const char* fallback) {
    CUiStringSection common;
    FindUiStringSection(QStringLiteral("Common"), common);
    const QString text = common.GetText(id);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

QLabel* MakeNotAppliedNote(QWidget* parent, unsigned textId) {
    // Every id but kIdNoUploadNote falls back to the general note.
    const char* fallback = textId == kIdNoUploadNote ? kNoUploadNote : kNotAppliedNote;
    auto* note = new QLabel(CommonText(textId, fallback), parent);
    note->setObjectName(QStringLiteral("notAppliedNote"));
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

QWidget* WithNotAppliedNote(QWidget* option) {
    // The parent is read before addWidget moves the option into the row; the caller then places
    // the row, not the option, in its layout.
    auto* row = new QWidget(option->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(option);
    layout->addWidget(MakeNotAppliedNote(row));
    layout->addStretch(1);
    return row;
}

QString WindowsOnlyConnectionText() {
    return CommonText(kIdWindowsOnlyConnection, kWindowsOnlyConnection);
}

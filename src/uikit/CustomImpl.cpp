/*
 * Fills a dialog's caption and controls with the interface strings of its template id, and lists
 * the controls that have none. The constructor only tags the owner; ApplyUiStrings does the work
 * later, so the controls must be created and carry their ids by then. It passes each control's
 * string to ApplyUiTextToControl, which chooses by widget class. ControlsMissingUiText makes the
 * same walk but changes nothing.
 */
#include "uikit/CustomImpl.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeWidget>

#include "uikit/ControlIds.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiStringTable.h"

namespace {

QStringList ListPieces(const QString& text) {
    QStringList pieces;
    SplitText(QStringLiteral(";"), text, pieces);
    return pieces;
}

// A static text's "&" marks its mnemonic; Qt shows the mark only on a label that has a buddy,
// so a label without one gets the text as it would look: "&&" as "&", other "&"s dropped.
QString WithoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The inner increment steps onto the character behind the mark, which is then copied
        // whatever it is: "A&&B" gives "A&B" and "&File" gives "File". A lone "&" at the end is
        // dropped.
        if (text[i] == u'&' && ++i == text.size())
            break;
        out += text[i];
    }
    return out;
}

}  // namespace

void ApplyUiTextToControl(QWidget* control, const QString& text) {
    if (text.isEmpty())
        return;
    // This test comes first because such a control may also derive from one of the Qt classes
    // below. The interface is no QObject, hence dynamic_cast.
    if (auto* target = dynamic_cast<IUiTextTarget*>(control)) {
        target->ApplyUiText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // The buddy is looked up now, so it must be set before the texts are applied.
        label->setText(label->buddy() ? text : WithoutMnemonics(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // QTextBrowser derives from QTextEdit, so its empty branch below has to stay ahead of the
        // QTextEdit one, or browsers would be overwritten.
        edit->setText(text);
    } else if (qobject_cast<QTextBrowser*>(control)) {
        // An HTML view shows documents, not interface strings.
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(control)) {
        textEdit->setPlainText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->addItems(ListPieces(text));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(control)) {
        const QStringList pieces = ListPieces(text);
        tree->setColumnCount(int(pieces.size()));
        tree->setHeaderLabels(pieces);
    } else if (auto* table = qobject_cast<QTableWidget*>(control)) {
        const QStringList pieces = ListPieces(text);
        // The count must be set first, as a table widget labels only columns that exist.
        table->setColumnCount(int(pieces.size()));
        table->setHorizontalHeaderLabels(pieces);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        const QStringList pieces = ListPieces(text);
        // Pieces go in from row 0, ahead of items already in the list.
        for (int i = 0; i < pieces.size(); ++i)
            list->insertItem(i, pieces[i]);
    }
}

CTavoCustomImpl::CTavoCustomImpl(QWidget* owner, unsigned templateId)
    : owner_(owner), templateId_(templateId) {
    SetTemplateId(owner, int(templateId));
}

void CTavoCustomImpl::ApplyUiStrings() {
    const CUiStringSection section{int(templateId_)};
    const QString caption = section.GetText(templateId_);
    if (!caption.isEmpty())
        owner_->setWindowTitle(caption);
    // An id without a string yields an empty text, which changes nothing, so a text set in code
    // stays.
    ForEachControl(owner_, [&](QWidget* control) {
        ApplyUiTextToControl(control, section.GetText(unsigned(GetControlId(control))));
    });
}

QList<int> ControlsMissingUiText(CTavoCustomImpl& dialog) {
    const CUiStringSection section{int(dialog.TemplateId())};
    QList<int> missing;
    // An embedded page or pane is no window and is not asked for a caption.
    if (dialog.Owner()->isWindow() && section.GetText(dialog.TemplateId()).isEmpty()) {
        missing.append(int(dialog.TemplateId()));
    }
    ForEachControl(dialog.Owner(), [&](QWidget* control) {
        if (control->property(kNoUiTextProperty).toBool())
            return;
        // Edits, combo boxes, trees, tables and lists are not reported, though they can take a
        // text, unless they implement IUiTextTarget.
        const bool takesText =
            qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
            qobject_cast<QGroupBox*>(control) || dynamic_cast<IUiTextTarget*>(control) != nullptr;
        const int id = GetControlId(control);
        if (takesText && section.GetText(unsigned(id)).isEmpty())
            missing.append(id);
    });
    return missing;
}

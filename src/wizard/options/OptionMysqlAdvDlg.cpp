/*
 * Edits the advanced dump settings from tables that tie control ids to members of
 * CDumpAdvancedSettings. buildUi places the controls by id and takes the captions from the tables,
 * LoadControls walks the same tables to bind values and set up which box enables which field, and
 * OnOK walks them to check the fields in use. The compatible mode stands apart: it is loaded and
 * stored by hand, so that a number unknown to the list survives. Opening and reset both go through
 * LoadControls, which needs the mode list to be filled already.
 */
#include "wizard/options/OptionMysqlAdvDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <initializer_list>

#include "wizard/options/OptionRestoreAdvDlg.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

using Settings = CDumpAdvancedSettings;

// Every check box of the dialog with its template text and the option it edits.
struct TCheckField {
    int id;
    const char* text;
    // A pointer to member rather than an address, so the table can be constant and exist before
    // any dialog does; LoadControls applies it to its own settings_.
    int32_t Settings::*field;
};
// The order has no effect on the layout, which buildUi decides by id. A new option needs a row
// here and a place in buildUi as well, since LoadControls binds every row and so expects a control
// for each id.
constexpr TCheckField kCheckFields[] = {
    {2348, "Flush tables before starting", &Settings::FlushTables},
    {2354, "Lock tables before starting", &Settings::LockTables},
    {2428, "Sorts each table's rows by primary key", &Settings::SortByPrimaryKey},
    {2352, "Quote names within a pair of backquote characters", &Settings::QuoteWithSimplePoint},
    {2386, "Set connection character set", &Settings::SetConnectionCharacterSet},
    {2433, "SET TIME_ZONE as UTC", &Settings::SetTimeZoneAsUTC},
    {2387, "Flush MySQL log files before starting", &Settings::FlushLog},
    {2430, "Net buffer length", &Settings::SetNetBuffer},
    {2431, "Max allowed packet", &Settings::SetMaxPacket},
    {2432, "Single transaction (InnoDB)", &Settings::SingleTransaction},
    {2435, "Continue even if an error occurs during running", &Settings::ContinueEvenIfError},
    {2429, "SELECT...FROM...WHERE ", &Settings::UseSelectFromWhere},
    {2406, "Add CREATE DATABASE statement", &Settings::AddCreateDataBase},
    {2388, "Add LOCK TABLES statement", &Settings::AddLockTables},
    {2389, "Add DELETE all records statement", &Settings::AddDeleteAll},
    {2408, "Add DROP TABLE statement", &Settings::AddDropTables},
    {2409, "Add SET NAMES default_character_set", &Settings::AddSetNamesCharacter},
    {2401, "Add SET SQL_NOTES", &Settings::AddSetSQLNotes},
    {2400, "Add SET UNIQUE_CHECKS (InnoDB)", &Settings::AddSetUNIQUEChecks},
    {2393, "Add SET AUTOCOMMIT (InnoDB)", &Settings::AddSetAutoCommit},
    {2394, "Add SET FOREIGN_KEY_CHECKS (InnoDB)", &Settings::AddSetForeignKeyChecks},
    {2437, "Fields terminated by", &Settings::UseFieldsTerminated},
    {2438, "Fields enclosed by", &Settings::UseFieldsEnclosed},
    {2442, "Fields optionally enclosed by", &Settings::UseFieldsOptionallyEnclosed},
    {2440, "Fields escaped by", &Settings::UseFieldsEscaped},
    {2441, "Lines terminated by", &Settings::UseLinesTerminated},
    {2390, "Use complete INSERT statements", &Settings::UseCompleteInsert},
    {2410, "Use INSERT DELAYED statements", &Settings::UseInsertDelayed},
    {2391, "Use INSERT IGNORE statements", &Settings::UseInsertIgnore},
    {2399, "Use REPLACE instead of INSERT statements", &Settings::UseReplaceToInsert},
    {2396, "Surround the INSERT statements with ALTER TABLE table_name DISABLE KEYS",
     &Settings::SurroundInsertWithAlterTbale},
    {2402, "Use mulitiple-row INSERT syntax", &Settings::UseMultipleRowInsert},
    {2447, "Make a slave server from the master server", &Settings::MakeSSFromMS},
    {2449, "Add 'STOP SLAVE' and 'START SLAVE' statements", &Settings::AddSTOPSLAVEAndSTARTSLAVE},
    {2448, "Make a new slave server from the original slave server",
     &Settings::MakeNewSSFromOriginalSS},
    {2451, "Include master host and port", &Settings::IncludeMasterHostAndPort},
    {2450, "Delete master logs after running", &Settings::DelMasterLogs},
    {2404, "Allow creation of column names that are keywords", &Settings::KeywordsColumnNames},
    {2395, "Dump binary columns (BINARY, VARBINARY, BLOB, BIT) using hexadecimal notation",
     &Settings::DumpBinaryColumns},
    {2436, "Surround all of statements with comment (/*!40100...*/)",
     &Settings::StatementsWithComments},
    {2434, "Add FLUSH PRIVILEGES statement", &Settings::FlushPrivileges},
    {2471, "Compatible Options", &Settings::UseCompatible},
};

// The text edits and the two number edits, each with the check box that enables it.
struct TTextField {
    int id;
    // The box that turns the field on. LoadControls uses it to enable the edit, and OnOK to decide
    // whether the text is required.
    int controller;
    std::string Settings::*field;
};
// Apart from the first row, which belongs to the source group, the order here is the order of the
// lines in the "Statements" group.
constexpr TTextField kTextFields[] = {
    {2457, 2429, &Settings::Where},          {2464, 2437, &Settings::FieldsTerminated},
    {2466, 2438, &Settings::FieldsEnclosed}, {2468, 2442, &Settings::FieldsOptionallyEnclosed},
    {2465, 2440, &Settings::FieldsEscaped},  {2467, 2441, &Settings::LinesTerminated},
};
struct TNumberField {
    int id;
    int controller;
    int32_t Settings::*field;
};
// The third row is the number of rows per INSERT, governed by the multiple-row box 2402. Ranges
// are not kept here; OnOK checks them.
constexpr TNumberField kNumberFields[] = {
    {2452, 2430, &Settings::NetBufferLength},
    {2455, 2431, &Settings::MaxPacketSize},
    {2197, 2402, &Settings::MultipleRowNumber},
};

// Finds a row by a plain search, which is ample for a table of this size. An id without a row gets
// the first one, so the reference is valid for any id; an extra box reading "Flush tables before
// starting" is the sign of a row that was forgotten.
const TCheckField& CheckField(int id) {
    for (const TCheckField& check : kCheckFields) {
        if (check.id == id)
            return check;
    }
    return kCheckFields[0];
}

}  // namespace

// CompatibleOptions holds the position in this list, counted from 0, so 4 means "oracle" and 10
// "no field". Add new modes at the end only, or saved numbers will point to other modes.
QStringList COptionMysqlAdvDlg::CompatibleModes() {
    return {QStringLiteral("ansi"),       QStringLiteral("mysql323"), QStringLiteral("mysql40"),
            QStringLiteral("postgresql"), QStringLiteral("oracle"),   QStringLiteral("mssql"),
            QStringLiteral("db2"),        QStringLiteral("maxdb"),    QStringLiteral("no key"),
            QStringLiteral("no table"),   QStringLiteral("no field")};
}

COptionMysqlAdvDlg::COptionMysqlAdvDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Advanced Settings"));
}

void COptionMysqlAdvDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    // Takes just an id and looks up the caption, so the text of a box is written down in one
    // place.
    auto check = [this](QWidget* parent, int id) {
        return MakeCheck(parent, id, QString::fromLatin1(CheckField(id).text));
    };
    // Stacks the boxes in the order given and returns the layout, so that a caller can put more
    // below them, as the "Insert" group does with its row count.
    auto checks = [&check](QWidget* group, std::initializer_list<int> ids) {
        auto* box = new QVBoxLayout(group);
        for (int id : ids)
            box->addWidget(check(group, id));
        return box;
    };
    // Numbers are right-aligned and get up to 110 pixels; the short separator texts make do with
    // 70.
    auto edit = [](QWidget* parent, int id, bool number) {
        auto* line = MakeControl<QLineEdit>(parent, id);
        if (number)
            line->setAlignment(Qt::AlignRight);
        line->setMaximumWidth(number ? 110 : 70);
        return line;
    };

    // Source: three columns of four rows; the last column holds the options with a value.
    auto* source =
        MakeGroup(this, kIdSourceGroup, QStringLiteral("Source Settings (Source Server)"));
    auto* sourceGrid = new QGridLayout(source);
    int row = 0;
    // Fills column 0 downwards, one id per row; the counter goes back to 0 before the next column.
    for (int id : {2348, 2354, 2428, 2352})
        sourceGrid->addWidget(check(source, id), row++, 0);
    row = 0;
    for (int id : {2386, 2433, 2387, 2432})
        sourceGrid->addWidget(check(source, id), row++, 1);
    // This option has no value, so its box covers columns 2 and 3. In the rows below, column 2
    // holds the box and column 3 its edit.
    sourceGrid->addWidget(check(source, 2435), 0, 2, 1, 2);
    sourceGrid->addWidget(check(source, kIdSetNetBuffer), 1, 2);
    sourceGrid->addWidget(edit(source, kIdNetBuffer, true), 1, 3);
    sourceGrid->addWidget(check(source, kIdSetMaxPacket), 2, 2);
    sourceGrid->addWidget(edit(source, kIdMaxPacket, true), 2, 3);
    sourceGrid->addWidget(check(source, kIdUseWhere), 3, 2);
    // Made directly, without the width limit of the edit helper: a condition can be long, and
    // column 3 is the one that stretches.
    sourceGrid->addWidget(MakeControl<QLineEdit>(source, kIdWhere), 3, 3);
    sourceGrid->setColumnStretch(3, 1);
    layout->addWidget(source);

    // Destination: three columns of groups, "Others" across the bottom.
    auto* destination =
        MakeGroup(this, kIdDestinationGroup,
                  QStringLiteral("Destination Settings (Destination  Server or File)"));
    auto* destinationGrid = new QGridLayout(destination);
    auto* first = new QVBoxLayout;
    auto* general = MakeGroup(destination, kIdGeneralGroup, QStringLiteral("General"));
    checks(general, {2406, 2388, 2389, 2408, 2409, 2401});
    first->addWidget(general);
    auto* innoDb = MakeGroup(destination, kIdInnoDbGroup, QStringLiteral("InnoDB"));
    checks(innoDb, {2400, 2393, 2394});
    first->addWidget(innoDb);
    first->addStretch(1);
    destinationGrid->addLayout(first, 0, 0);

    auto* second = new QVBoxLayout;
    auto* statements = MakeGroup(destination, kIdStatementsGroup, QStringLiteral("Statements"));
    auto* statementsGrid = new QGridLayout(statements);
    row = 0;
    // Box and edit come from the same table row, so what stands side by side is also what
    // LoadControls links. The WHERE condition is passed over because the source group already has
    // it.
    for (const TTextField& field : kTextFields) {
        if (field.id == kIdWhere)
            continue;
        statementsGrid->addWidget(check(statements, field.controller), row, 0);
        statementsGrid->addWidget(edit(statements, field.id, false), row++, 1);
    }
    second->addWidget(statements);
    auto* insert = MakeGroup(destination, kIdInsertGroup, QStringLiteral("Insert"));
    auto* insertLayout = checks(insert, {2390, 2410, 2391, 2399, 2396, kIdUseMultipleRowInsert});
    auto* rowsLine = new QHBoxLayout;
    rowsLine->addSpacing(20);
    rowsLine->addWidget(MakeNumberRow(insert, kIdRows, kIdRowsUpDown, 1, 10000, 70));
    rowsLine->addWidget(
        MakeLabel(insert, kIdRowsLabel, QStringLiteral("rows per INSERT statement")));
    rowsLine->addStretch(1);
    insertLayout->addLayout(rowsLine);
    second->addWidget(insert);
    second->addStretch(1);
    destinationGrid->addLayout(second, 0, 1);

    auto* replication =
        MakeGroup(destination, kIdReplicationGroup, QStringLiteral("Master and Slave"));
    checks(replication, {2447, 2449, kIdMakeNewSlave, kIdIncludeMasterHost, 2450});
    auto* third = new QVBoxLayout;
    third->addWidget(replication);
    third->addStretch(1);
    destinationGrid->addLayout(third, 0, 2);

    auto* others = MakeGroup(destination, kIdOthersGroup, QStringLiteral("Others"));
    auto* othersGrid = new QGridLayout(others);
    othersGrid->addWidget(check(others, 2404), 0, 0);
    othersGrid->addWidget(check(others, 2434), 0, 1);
    othersGrid->addWidget(check(others, 2395), 1, 0);
    othersGrid->addWidget(check(others, 2436), 1, 1);
    // This box and the mode list below are hidden but must exist: LoadControls and OnOK look both
    // up by id, and a stored setting passes through them unseen.
    auto* compatible = check(others, kIdUseCompatible);
    compatible->hide();
    othersGrid->addWidget(compatible, 2, 0);
    auto* modes = MakeControl<QComboBox>(others, kIdCompatibleList);
    modes->hide();
    othersGrid->addWidget(modes, 2, 1);
    destinationGrid->addWidget(others, 1, 0, 1, 3);
    layout->addWidget(destination, 1);

    layout->addLayout(MakeButtonRow(true));
}

void COptionMysqlAdvDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // Has to come before LoadControls, which compares the stored mode with the number of entries
    // and would find none in an empty list.
    SetComboItems(kIdCompatibleList, CompatibleModes());
    LoadControls();
}

// Runs at opening and again after a reset. Each bound address points into settings_, so that
// object has to stay where it is while the dialog lives.
void COptionMysqlAdvDlg::LoadControls() {
    for (const TCheckField& check : kCheckFields)
        BindValue(check.id, &(settings_.*check.field));
    for (const TTextField& text : kTextFields) {
        BindText(text.id, &(settings_.*text.field));
        AddDependent(text.controller, text.id);
    }
    for (const TNumberField& number : kNumberFields) {
        BindValue(number.id, &(settings_.*number.field));
        AddDependent(number.controller, number.id);
    }
    auto* modes = static_cast<QComboBox*>(Control(kIdCompatibleList));
    const int mode = settings_.CompatibleOptions;
    // Set by hand instead of bound. With eleven entries, a stored 10 selects "no field", while 11
    // or a negative number selects nothing; OnOK sees that as -1 and keeps the stored number.
    modes->setCurrentIndex(mode >= 0 && mode < modes->count() ? mode : -1);
    AddDependent(kIdUseCompatible, kIdCompatibleList);
    // Here one check box governs another: the master's host and port can be included only when a
    // new slave is made from an existing one.
    AddDependent(kIdMakeNewSlave, kIdIncludeMasterHost);
}

// All checks come before the first write to settings_ in this method, so a check that fails
// returns with nothing stored by it. A field is checked only when the box that governs it is
// ticked.
void COptionMysqlAdvDlg::OnOK() {
    if (!CheckNetBufferAndPacket(*this))
        return;
    if (IsChecked(kIdUseWhere) && !CheckRequiredField(*this, kIdWhere, "SELECT...FROM...WHERE")) {
        return;
    }
    for (const TTextField& text : kTextFields) {
        // The WHERE condition has just been checked under a name of its own. For the others the
        // caption of the box names the field: with 2437 ticked and edit 2464 empty, the check is
        // made for "Fields terminated by".
        if (text.id == kIdWhere || !IsChecked(text.controller))
            continue;
        if (!CheckRequiredField(*this, text.id, CheckField(text.controller).text))
            return;
    }
    // At least one row per statement: 0 would leave the dumper's batch size undefined.
    if (IsChecked(kIdUseMultipleRowInsert) &&
        !CheckNumberField(*this, kIdRows, 1, 99999, "rows per INSERT statement")) {
        return;
    }
    // The box is hidden, so it is ticked only if the loaded settings say so. In that case a mode
    // the list does not hold stops OK here, and the rule below of keeping it matters only while
    // the box is off.
    if (IsChecked(kIdUseCompatible) &&
        !CheckSelection(*this, kIdCompatibleList, "Compatible Options")) {
        return;
    }
    StoreBoundValues();
    // A stored mode that the list does not hold stays as it was.
    if (const int mode = ComboSelection(kIdCompatibleList); mode >= 0)
        settings_.CompatibleOptions = mode;
    COptionDialog::OnOK();
}

void COptionMysqlAdvDlg::OnCommand(int id) {
    if (id == kIdReset) {
        // Replaces the contents of settings_ but not the object, so the addresses bound earlier
        // remain valid. LoadControls then shows the defaults; the opener's own settings stay
        // untouched until OK.
        settings_ = CDumpAdvancedSettings();
        LoadControls();
        return;
    }
    COptionDialog::OnCommand(id);
}

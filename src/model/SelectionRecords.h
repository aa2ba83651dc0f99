#pragma once
// What a task backs up and how the dump is written: the selection tree, the dump options and
// the block that holds both. Plain values with deep copies.
// Thread safety: values; one thread at a time per object.
#include <cstdint>
#include <string>
#include <vector>

// Selection marks of the selection tree's check boxes.
enum SelectMark : int32_t {
    kSelectNoMark = 0,
    kSelectNone = 1,
    kSelectPartly = 2,
    kSelectAll = 3,
};

// Object kinds, equal to the kind of the list that holds the object.
enum ObjectKind : int32_t {
    kObjectTable = 0,
    kObjectView = 1,
    kObjectTrigger = 2,
    kObjectProcedure = 3,
    kObjectFunction = 4,
    kObjectEvent = 5,
};

struct CDatabaseObjectItem {
    int32_t Type = kObjectTable;
    std::string Name;
    int32_t SelectState = kSelectAll;
    int32_t IsDelete = 0;

    bool operator==(const CDatabaseObjectItem&) const = default;
};

using CDatabaseObjectList = std::vector<CDatabaseObjectItem>;

struct CDatabaseItem {
    std::string Name;
    CDatabaseObjectList arrTableList;
    CDatabaseObjectList arrViewList;
    CDatabaseObjectList arrTriggerList;
    CDatabaseObjectList arrStoredProcedures;
    CDatabaseObjectList arrFunctions;
    CDatabaseObjectList arrEvents;
    int32_t SelectState = kSelectAll;
    int32_t BackupNewContents = 0;
    int32_t BackupStruct = 1;
    int32_t BackupRecords = 1;
    int32_t IsDelete = 0;

    // The list that holds objects of the given kind (0 tables ... 5 events); null for
    // any other kind.
    CDatabaseObjectList* ListOfKind(int32_t kind);
    const CDatabaseObjectList* ListOfKind(int32_t kind) const;

    bool operator==(const CDatabaseItem&) const = default;
};

// Dump and copy options (key group "AdvancedSettings"). The five separator texts are kept in
// escape notation; the engine decodes them before use.
struct CDumpAdvancedSettings {
    int32_t FlushTables = 0;
    int32_t LockTables = 0;
    int32_t FlushLog = 0;
    int32_t QuoteWithSimplePoint = 1;
    int32_t SetConnectionCharacterSet = 1;
    int32_t SortByPrimaryKey = 0;
    int32_t UseSelectFromWhere = 0;
    std::string Where;
    int32_t SetNetBuffer = 0;
    int32_t NetBufferLength = 16384;
    int32_t SetMaxPacket = 0;
    int32_t MaxPacketSize = 1048576;
    int32_t SingleTransaction = 0;
    int32_t SetTimeZoneAsUTC = 1;
    int32_t FlushPrivileges = 0;
    int32_t ContinueEvenIfError = 1;
    int32_t AddCreateDataBase = 1;
    int32_t AddLockTables = 1;
    int32_t AddDropTables = 1;
    int32_t AddDeleteAll = 0;
    int32_t AddSetNamesCharacter = 1;
    int32_t AddSetSQLNotes = 1;
    int32_t AddSetAutoCommit = 0;
    int32_t AddSetUNIQUEChecks = 1;
    int32_t AddSetForeignKeyChecks = 1;
    int32_t UseCompleteInsert = 0;
    int32_t UseInsertDelayed = 0;
    int32_t UseInsertIgnore = 0;
    int32_t UseReplaceToInsert = 0;
    int32_t UseMultipleRowInsert = 1;
    int32_t MultipleRowNumber = 10;
    int32_t DumpBinaryColumns = 0;
    int32_t KeywordsColumnNames = 1;
    int32_t SurroundInsertWithAlterTbale = 1;
    int32_t UseCompatible = 0;
    int32_t CompatibleOptions = 0;
    int32_t MakeSSFromMS = 0;
    int32_t MakeNewSSFromOriginalSS = 0;
    int32_t IncludeMasterHostAndPort = 0;
    int32_t AddSTOPSLAVEAndSTARTSLAVE = 0;
    int32_t DelMasterLogs = 0;
    int32_t StatementsWithComments = 1;
    int32_t UseFieldsTerminated = 1;
    std::string FieldsTerminated = ",";
    int32_t UseFieldsEnclosed = 1;
    std::string FieldsEnclosed = "\"";
    int32_t UseFieldsOptionallyEnclosed = 1;
    std::string FieldsOptionallyEnclosed = "'";
    int32_t UseFieldsEscaped = 1;
    std::string FieldsEscaped = "\\";
    int32_t UseLinesTerminated = 1;
    std::string LinesTerminated = "\\r\\n";

    bool operator==(const CDumpAdvancedSettings&) const = default;
};

enum BackupKind : int32_t {
    kBackupFull = 0,
    kBackupIncremental = 1,
    kBackupDifferential = 2,
};

// Display text of a BackupType: "Full", "Incremental", "Differential"; "" for other values.
const char* BackupTypeText(int32_t backupType);

struct CBackupObjectsBlock {
    std::vector<CDatabaseItem> arrDatabase;
    int32_t DefaultBackupStruct = 0;
    int32_t DefaultBackupRecords = 0;
    int32_t BackupTablespaces = 0;
    int32_t BackupNewDatabases = 0;
    int32_t BackupAll = 0;
    CDumpAdvancedSettings AdvancedSettings;
    int32_t BackupType = kBackupFull;
    int32_t OnlyFirstFullBackupByIncremental = 1;
    int32_t FullBackupTimesByIncremental = 7;
    int32_t OnlyFirstFullBackupByDifferential = 1;
    int32_t FullBackupTimesByDifferential = 7;

    bool operator==(const CBackupObjectsBlock&) const = default;
};

#pragma once
// "Advanced Settings" (dialog 204): every dump and copy option of a task (the source session's
// steps and what the written SQL holds). The two compatibility controls are hidden and keep
// their values.
// Thread safety: UI thread only.
#include "model/SelectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionMysqlAdvDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 204;
    enum ControlId : int {
        kIdDestinationGroup = 2086,
        kIdSourceGroup = 2098,
        kIdRowsUpDown = 2099,
        kIdRowsLabel = 2151,
        kIdRows = 2197,
        kIdQuoteNames = 2352,
        kIdUseMultipleRowInsert = 2402,
        kIdUseWhere = 2429,
        kIdSetNetBuffer = 2430,
        kIdSetMaxPacket = 2431,
        kIdUseFieldsTerminated = 2437,
        kIdUseFieldsEnclosed = 2438,
        kIdUseFieldsEscaped = 2440,
        kIdUseLinesTerminated = 2441,
        kIdUseFieldsOptionallyEnclosed = 2442,
        kIdCompatibleList = 2444,
        kIdMakeNewSlave = 2448,
        kIdIncludeMasterHost = 2451,
        kIdNetBuffer = 2452,
        kIdMaxPacket = 2455,
        kIdWhere = 2457,
        kIdGeneralGroup = 2458,
        kIdInnoDbGroup = 2459,
        kIdStatementsGroup = 2460,
        kIdInsertGroup = 2461,
        kIdReplicationGroup = 2462,
        kIdOthersGroup = 2463,
        kIdFieldsTerminated = 2464,
        kIdFieldsEscaped = 2465,
        kIdFieldsEnclosed = 2466,
        kIdLinesTerminated = 2467,
        kIdFieldsOptionallyEnclosed = 2468,
        kIdUseCompatible = 2471,
    };

    explicit COptionMysqlAdvDlg(QWidget* parent = nullptr);

    // The working copy of the task's AdvancedSettings.
    CDumpAdvancedSettings& Settings() { return settings_; }

    // The compatibility modes of list 2444, index 0 to 10.
    static QStringList CompatibleModes();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void LoadControls();

    CDumpAdvancedSettings settings_;
};

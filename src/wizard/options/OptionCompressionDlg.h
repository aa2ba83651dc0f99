#pragma once
// "Compression Options" (dialog 202): the archive format of a task's backup files, its level,
// encryption and self-extraction (stored, not applied by runs). Strength has no control and
// passes through.
// Thread safety: UI thread only.
#include "model/OptionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionCompressionDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 202;
    enum ControlId : int {
        kIdPasswordLabel = 2053,
        kIdFormat = 2171,
        kIdMethod = 2177,
        kIdFormatLabel = 2264,
        kIdLevelCaption = 2267,
        kIdLevel = 2269,
        kIdLevelLow = 2271,
        kIdLevelDefault = 2273,
        kIdLevelHigh = 2279,
        kIdEncryption = 2286,
        kIdSelfExtracting = 2291,
    };

    explicit COptionCompressionDlg(QWidget* parent = nullptr);

    // The working copy of the task's Compress block.
    CCompressBlock& Block() { return block_; }

    // GZIP chosen: the level, encryption and self-extraction controls are disabled; ZIP: they
    // are enabled, the method and password only while Encryption is checked.
    void OnFormatChanged();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;

  private:
    CCompressBlock block_;
    int formatIndex_ = 0;  // the list's index of CompressFormat: 0 ZIP, 1 TAR.GZ
};

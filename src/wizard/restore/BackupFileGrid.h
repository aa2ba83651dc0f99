#pragma once
// The grid of backup files that the add-backup-files page and the backup-files view page show:
// one row per file with its position, name, full path, size and creation time.
// Thread safety: UI thread only.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "model/TaskRecord.h"

class CTavoGridCtrl;

// The grid's control id on both pages.
inline constexpr int kFileGridId = 40690;
inline constexpr int kFileGridColumns = 5;

// "0 bytes"; below 1024 the number and " bytes"; else the size in KB, MB or GB (no larger
// unit) with two decimals: 1536 gives "1.50 KB", 5 GiB "5.00 GB".
QString FormatFileSize(uint64_t size);

// The grid's own settings: whole rows selected one at a time, movable headers, the column
// widths (a further column that the interface strings name gets `extraWidth`) and alignments,
// the header cells aligned as their columns, texts too long for their cells cut in the middle.
void SetUpFileGrid(CTavoGridCtrl* grid, const std::array<int, kFileGridColumns>& widths,
                   int extraWidth);

// Fills the five cells of grid row `row`: `number` (from 1), the file name, the full path, the
// size and the creation time in the options' date and clock format.
void FillFileRow(CTavoGridCtrl* grid, int row, int number, const CSourceFileItem& item);

// Appends a row for the item as row number `number` (the creation time's column widened to its
// text where needed); returns its row index.
int AppendFileRow(CTavoGridCtrl* grid, int number, const CSourceFileItem& item);

// Removes every row and adds one per file, numbered from 1.
void RefillFileGrid(CTavoGridCtrl* grid, const std::vector<CSourceFileItem>& files);

// The selected row, -1 when none.
int SelectedFileRow(const CTavoGridCtrl* grid);
// Selects the row and scrolls it into view; a row out of range clears the selection.
void SelectFileRow(CTavoGridCtrl* grid, int row);

// The files a restore of `picked` runs, in run order: with the files each chain takes in from
// its folder. Where the files cannot be ordered (the run then fails and says why), `picked` as
// it is.
std::vector<CSourceFileItem> RestoreRunFiles(const std::vector<CSourceFileItem>& picked);

#include "engine/binlog/BinlogDecoder.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"

using namespace binlog;

int ReadEventTime(const unsigned char* event, uint32_t length, int64_t& time) {
    if (event == nullptr || length < 4)
        return -1;
    time = static_cast<int64_t>(DecodeLE(event + kHeaderTimestamp, 4));
    return 0;
}

int CBinlogDecoder::Fail(const std::string& reason) {
    ErrorText = reason;
    return kBinlogFailed;
}

int CBinlogDecoder::CannotHold(const std::string& reason) {
    ErrorText = reason;
    return kBinlogCannotHold;
}

int CBinlogDecoder::ParserFailed(int rc) {
    ErrorText = Parser_.ErrorText();
    return rc;
}

int CBinlogDecoder::TrackEvent(const unsigned char* event, uint32_t length) {
    ErrorText.clear();
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    const int rc = ParseEvent(event, length, event[kHeaderType]);
    return rc < 0 ? rc : 0;
}

int CBinlogDecoder::ParseEvent(const unsigned char* event, uint32_t length, int type) {
    ErrorText.clear();
    const bool converting = EscapeConnection != nullptr;
    int rc = Parser_.Open(event, length, type, converting);
    if (rc != kBinlogParsed)
        return ParserFailed(rc);
    type = Parser_.Type();
    switch (type) {
        case kFormatDescriptionEvent:
            KeepFormatDescription();
            EndRowsStatement();
            return kBinlogParsed;
        case kStartEventV3:
            return kBinlogParsed;
        case kGtidEvent:
        case kMySqlGtidEvent:
        case kAnonymousGtidEvent:
        case kAnnotateRowsEvent:
        case kQueryEvent:
        case kExecuteLoadQueryEvent:
        case kXidEvent:
            // A transaction, a statement or a statement's rows begin, or a transaction ends:
            // the rows statement before it is closed.
            EndRowsStatement();
            break;
        default:
            break;
    }
    const bool rows = IsRowsEventType(type);
    if (!converting && (rows || type == kQueryEvent || type == kExecuteLoadQueryEvent ||
                        type == kRotateEvent || type == kXidEvent)) {
        if (rows)
            PeekRowsStatementEnd();
        return kBinlogNeedsConnection;
    }
    rc = Parser_.ReadBody();
    // The file id, where the file's name stands in the statement, and what duplicates do.
    if (type == kExecuteLoadQueryEvent && Parser_.LoadQueryFields() != nullptr)
        Load_.ReadQueryFields(Parser_.LoadQueryFields());
    if (rc != kBinlogParsed)
        return ParserFailed(rc);
    switch (type) {
        case kBeginLoadQueryEvent:
        case kAppendBlockEvent:
            return ParseLoadBlock(type);
        case kDeleteFileEvent:
            return ParseDeleteFile();
        case kQueryEvent:
        case kExecuteLoadQueryEvent:
            if (!Parser_.NamedDatabase().empty())
                Database = Parser_.NamedDatabase();
            return kBinlogParsed;
        case kTableMapEvent:
            TakeTableMap();
            return kBinlogParsed;
        default:
            return rows ? ParseRows(type) : kBinlogParsed;
    }
}

int CBinlogDecoder::ParseLoadBlock(int type) {
    if (Load_.ReadBlock(Parser_.Event(), Parser_.Cursor(), Parser_.Length(),
                        Parser_.PostHeaderLength(type, kLoadFileIdLength)) != 0)
        return Fail("LOAD DATA block event too short");
    return kBinlogParsed;
}

int CBinlogDecoder::ParseDeleteFile() {
    if (Load_.ReadDeleteFile(Parser_.Event(), Parser_.Cursor(), Parser_.Length()) != 0)
        return Fail("LOAD DATA delete-file event too short");
    return kBinlogParsed;
}

void CBinlogDecoder::TakeTableMap() {
    const CBinlogTableMap& map = Parser_.LastTableMap();
    if (!map.Database.empty())
        Database = map.Database;
    if (!map.Table.empty())
        Table = map.Table;
    ColumnCount = static_cast<uint32_t>(map.ColumnTypes.size());
    ColumnTypes = map.ColumnTypes;
    Columns = map.Columns;
    PresentColumns.clear();
    PresentColumnsAfter.clear();
    NonNullColumns.clear();
    ResizeKeepingBuffers(Values, 0);
    ResizeKeepingBuffers(ValuesAfter, 0);
}

void CBinlogDecoder::PeekRowsStatementEnd() {
    uint16_t flags = 0;
    if (!Parser_.PeekRowsFlags(flags))
        return;
    NoteRowsOfStatement(flags);
    if ((flags & kRowsFlagStatementEnd) != 0) {
        Parser_.ForgetTableMaps();
        EndRowsStatement();
    }
}

void CBinlogDecoder::NoteRowsOfStatement(uint16_t flags) {
    CRowsStatement& s = RowsStatement_;
    s.Starts = !s.Open;
    s.Open = true;
    s.Ends = (flags & kRowsFlagStatementEnd) != 0;
    // Only a conversion asks: the rows of tables with triggers are converted alone.
    if (!s.Starts || EscapeConnection == nullptr)
        return;
    // The server writes the maps of every table the statement changes, its triggers' tables
    // among them, before the statement's first rows.
    for (const auto& [id, map] : Parser_.TableMaps()) {
        if (TableHasTriggers(map)) {
            s.Triggers = true;
            break;
        }
    }
}

void CBinlogDecoder::EndRowsStatement() {
    RowsStatement_ = CRowsStatement{};
}

int CBinlogDecoder::ParseRows(int type) {
    const bool update = type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2;
    const uint64_t tableId = Parser_.RowsTableId();
    const uint16_t flags = Parser_.RowsFlags();
    NoteRowsOfStatement(flags);
    Event_ = Parser_.Event();
    Length_ = Parser_.Length();
    Cursor_ = Parser_.Cursor();
    // The value lists keep their strings from event to event (see AddNullRow) and get their
    // true size when the event has been read.
    size_t slots = 0;
    struct CTrim {
        CBinlogDecoder& d;
        size_t& slots;
        bool update;
        ~CTrim() {
            d.ResizeKeepingBuffers(d.Values, slots);
            d.ResizeKeepingBuffers(d.ValuesAfter, update ? slots : 0);
        }
    } trim{*this, slots, update};
    PresentColumns.clear();
    PresentColumnsAfter.clear();
    UnsignedLookups.clear();
    BinaryLookups.clear();
    if (Cursor_ == Length_) {
        ColumnCount = 0;
        return kBinlogParsed;
    }
    const auto found = Parser_.TableMaps().find(tableId);
    if (found == Parser_.TableMaps().end()) {
        return Fail("rows event for table id " + std::to_string(tableId) +
                    " without its table map");
    }
    const CBinlogTableMap& map = found->second;
    if (RowsStatement_.Triggers)
        RowsTableMap_ = map.Event;
    Database = map.Database;
    Table = map.Table;
    ColumnTypes = map.ColumnTypes;
    Columns = map.Columns;
    SelectSlot();
    if ((flags & kRowsFlagStatementEnd) != 0)
        Parser_.ForgetTableMaps();

    uint64_t columnCount = 0;
    const unsigned char* afterCount =
        GetPackedLength(Event_ + Cursor_, Event_ + Length_, &columnCount);
    if (afterCount == nullptr)
        return Fail("rows event column count runs past the event");
    Cursor_ = static_cast<uint32_t>(afterCount - Event_);
    if (columnCount != ColumnTypes.size()) {
        return Fail("rows event has " + std::to_string(columnCount) + " columns, its table map " +
                    std::to_string(ColumnTypes.size()));
    }
    ColumnCount = static_cast<uint32_t>(columnCount);
    NeedsUnsigned_.assign(ColumnCount, 0);
    NeedsBinary_.assign(ColumnCount, 0);
    const uint32_t bitmapBytes = (ColumnCount + 7) / 8;
    if (ReadBitmap(ColumnCount, bitmapBytes, 1, PresentColumns) < 0) {
        return Fail("rows event columns bitmap runs past the event");
    }
    if (update && ReadBitmap(ColumnCount, bitmapBytes, 1, PresentColumnsAfter) < 0) {
        return Fail("rows event columns bitmap runs past the event");
    }
    // Every row takes at least its null bitmap, so a row needs one byte at the least.
    for (uint32_t row = 0; Cursor_ < Length_; ++row) {
        const uint32_t rowStart = Cursor_;
        AddNullRow(Values, slots);
        if (update)
            AddNullRow(ValuesAfter, slots);
        slots += ColumnCount;
        if (ReadRowImage(PresentColumns, Values, row) != 0)
            return kBinlogFailed;
        if (update && ReadRowImage(PresentColumnsAfter, ValuesAfter, row) != 0)
            return kBinlogFailed;
        if (Cursor_ == rowStart)
            return Fail("rows event holds rows without columns");
    }
    // Lookups only for the columns whose values ask for them, in column order.
    for (uint32_t c = 0; c < ColumnCount; ++c) {
        if (NeedsUnsigned_[c] != 0)
            UnsignedLookups.push_back(std::to_string(c + 1));
        if (NeedsBinary_[c] != 0)
            BinaryLookups.push_back(std::to_string(c + 1));
    }
    return kBinlogParsed;
}

namespace {

// Buffers up to this size are kept for the next values; larger ones (long texts and blobs) are
// given back, so that what the lists hold follows the event being read, not the largest values
// of the range.
constexpr size_t kKeptValueCapacity = 1024;

void Recycle(std::string& value) {
    if (value.capacity() > kKeptValueCapacity)
        std::string().swap(value);
}

}  // namespace

void CBinlogDecoder::ResizeKeepingBuffers(std::vector<std::string>& values, size_t size) {
    if (values.size() > size) {
        for (size_t i = size; i < values.size(); ++i)
            Recycle(values[i]);
        SpareValues_.insert(SpareValues_.end(),
                            std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(size)),
                            std::make_move_iterator(values.end()));
        values.resize(size);
        return;
    }
    const size_t taken = std::min(size - values.size(), SpareValues_.size());
    const auto from = SpareValues_.end() - static_cast<ptrdiff_t>(taken);
    values.insert(values.end(), std::make_move_iterator(from),
                  std::make_move_iterator(SpareValues_.end()));
    SpareValues_.erase(from, SpareValues_.end());
    values.resize(size);
}

void CBinlogDecoder::AddNullRow(std::vector<std::string>& values, size_t first) {
    if (values.size() < first + ColumnCount)
        ResizeKeepingBuffers(values, first + ColumnCount);
    for (size_t i = first; i < first + ColumnCount; ++i) {
        Recycle(values[i]);
        values[i].assign("NULL", 4);
    }
}

void CBinlogDecoder::MarkLookup(std::vector<uint8_t>& columns, uint32_t column) {
    if (column < columns.size())
        columns[column] = 1;
}

#pragma once
// Row values as SQL text: the inner loop of every full backup. A CRowFormat is set up once per
// table from the row result's column descriptions; it then appends each row as
// "(v1,v2,...)" to one growing CTextBuffer, with no allocation per value.
// Thread safety: a CRowFormat is read-only once set up; a CTextBuffer is one thread's.
#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A byte buffer that is written through raw pointers: Reserve room, write, Commit.
class CTextBuffer {
  public:
    // A pointer to at least `n` writable bytes after the current end; valid until the next
    // call of Reserve, Append or Clear.
    char* Reserve(size_t n) {
        if (capacity_ - size_ < n)
            Grow(n);
        return data_.get() + size_;
    }
    // Takes `n` bytes written after the end (at most what Reserve gave) into the buffer.
    void Commit(size_t n) { size_ += n; }
    void Append(std::string_view text);
    void Append(char c) {
        *Reserve(1) = c;
        ++size_;
    }
    // Empties the buffer; its memory is kept for the next statement.
    void Clear() { size_ = 0; }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::string_view View() const { return {data_.get(), size_}; }

  private:
    void Grow(size_t n);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// How one column's values are written (NULL and empty values aside).
enum class ValueForm : uint8_t {
    kBare,           // the text as the server sent it (numbers)
    kEnclosed,       // enclosure + text + enclosure, unescaped (numbers of the old DECIMAL type)
    kHex,            // 0x and two upper-case hex digits per byte
    kHexIntroduced,  // "_charset " and the hex literal: text read in another character set
                     // than the column's own, which the server must convert back
    kEscaped,        // enclosure + the bytes escaped for a string literal + enclosure
    kDefault,        // DEFAULT whatever the value (a generated column)
};

// The server's numeric flag of a column description.
constexpr unsigned int kNumericFlag = 32768;  // NUM_FLAG

// The form of one result column: numeric columns bare (the old DECIMAL enclosed), string and
// binary types in hex when `hexStrings` is set, everything else escaped. A text column (not of
// the binary character set) read in a character set other than its own gets the introduced
// hex form, so that `hexStrings` output converts back on restore.
ValueForm ColumnValueForm(const MYSQL_FIELD& field, bool hexStrings, bool readInOwnCharset);

// Appends `bytes` escaped for a string literal as the server reads it without
// NO_BACKSLASH_ESCAPES: NUL, LF, CR, backslash, apostrophe, double quote and Ctrl-Z become
// backslash escapes, every other byte stays. Byte-wise, so it is right for every character
// set in which no multi-byte character holds a byte below 0x80 (see IsByteSafeCharset).
void AppendEscaped(CTextBuffer& out, std::string_view bytes);
// Appends "0x" and two upper-case hex digits per byte.
void AppendHex(CTextBuffer& out, std::string_view bytes);

// True for the character sets whose text the byte-wise escaping above keeps intact and that a
// client may use (SET NAMES): the single-byte sets, the UTF-8 forms and the EUC forms. False
// for ucs2/utf16/utf32 (not client sets), for big5, cp932, gbk, sjis and gb18030 (a backslash
// byte may stand inside a character), for swe7 (not ASCII-compatible) and for unknown names.
bool IsByteSafeCharset(std::string_view charset);

class CRowFormat {
  public:
    // Sets the form of each column. `separator` goes between values, `enclosure` (' or ")
    // around text; `ownCharset[i]` says whether column i is read in its own character set
    // (columns beyond the vector count as not); `introducer` is "_name " for the read set.
    void Setup(const MYSQL_FIELD* fields, unsigned int count, std::string_view separator,
               char enclosure, bool hexStrings, const std::vector<bool>& ownCharset,
               std::string_view introducer);

    // After Setup: column `column` is written as DEFAULT, whatever its value.
    void WriteDefault(unsigned int column) {
        if (column < forms_.size())
            forms_[column] = ValueForm::kDefault;
    }

    // Appends "(" + the row's values separated by the separator + ")". `row` and `lengths`
    // come from mysql_fetch_row and mysql_fetch_lengths for the result Setup described.
    void AppendRow(CTextBuffer& out, const MYSQL_ROW row, const unsigned long* lengths) const;

    const std::vector<ValueForm>& Forms() const { return forms_; }

  private:
    std::vector<ValueForm> forms_;
    std::string separator_ = ",";
    std::string introducer_;
    char enclosure_ = '"';
};

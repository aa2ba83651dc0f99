#include "datafiles/CountedFileStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "datafiles/CountedFileLayout.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFileStream.h"
#include "datafiles/DataValues.h"
#include "datafiles/PrintedTextCheck.h"
#include "platform/AtomicFile.h"
#include "platform/LocalSocket.h"

namespace {

constexpr char kTotalOpen[] = "<Total>";
// What may follow the last element while the file has not ended: the root's closing line and
// the cipher's padding.
constexpr size_t kTailRoom = 64;

// The printed counted file around its Total and its elements: head + Total + mid + elements +
// tail; each element from its opening line `open` to its closing line `close`.
struct CCountedFrame {
    std::string head;      // up to and with "<Total>"
    std::string mid;       // from "</Total>" to the first element
    std::string tail;      // the root's closing line
    std::string open;      // an element's opening line up to its number or its ">"
    std::string closeTag;  // an element's closing line up to its number or its ">"
    std::string lineEnd;
    std::string depthOne;  // a line feed and an element's indentation and "<"
    bool numbered = false;
    size_t shortest = 0;  // the length of the shortest opening line
};

void StartEmpty(const CCountedFileTags& tags, CDataDocument& doc) {
    if (tags.start != nullptr)
        tags.start(doc);
    else
        StartCountedDocument(doc, tags.root);
}

// The frame as the printer writes it, taken from a printed counted document without elements,
// so that it cannot drift from what the loading writer saves.
bool PrintedFrame(const CCountedFileTags& tags, CCountedFrame& frame) {
    CDataDocument doc;
    StartEmpty(tags, doc);
    std::string xml;
    doc.GetXml(xml);
    const std::string closing = std::string("</") + tags.root + ">";
    const size_t total = xml.find(kTotalOpen);
    const size_t end = xml.rfind(closing);
    const size_t count = xml.find("<Count>");
    if (total == std::string::npos || end == std::string::npos || end < total ||
        count == std::string::npos || xml.compare(total + sizeof kTotalOpen - 1, 1, "0") != 0) {
        return false;
    }
    const size_t digits = total + sizeof kTotalOpen - 1;
    frame.head = xml.substr(0, digits);
    frame.mid = xml.substr(digits + 1, end - digits - 1);
    frame.tail = xml.substr(end);
    // "Count" stands where an element stands: its line gives the indentation and line end.
    const size_t lineStart = xml.rfind('\n', count);
    if (lineStart == std::string::npos)
        return false;
    const std::string indent = xml.substr(lineStart + 1, count - lineStart - 1);
    const size_t countEnd = count + 7;
    const size_t next = xml.find('<', countEnd);
    std::string lineEnd = xml.substr(countEnd, next - countEnd);
    lineEnd.resize(lineEnd.find_last_not_of(' ') + 1);
    if (lineEnd.empty() || lineEnd.back() != '\n')
        return false;
    frame.open = indent + "<" + tags.element;
    frame.closeTag = indent + "</" + tags.element;
    frame.lineEnd = lineEnd;
    frame.depthOne = "\n" + indent + "<";
    frame.numbered = tags.numbered;
    frame.shortest = frame.open.size() + (tags.numbered ? 1 : 0) + 1 + lineEnd.size();
    return true;
}

// The length of the opening line at the start of `text` with the number it holds ("" when not
// numbered); 0 when it is not an element's opening line as printed (or not whole yet).
size_t OpeningLine(const CCountedFrame& frame, std::string_view text, std::string_view& number) {
    if (text.compare(0, frame.open.size(), frame.open) != 0)
        return 0;
    size_t at = frame.open.size();
    if (frame.numbered) {
        const size_t digits = text.find_first_not_of("0123456789", at);
        if (digits == std::string_view::npos || digits == at || digits - at > 10)
            return 0;
        number = text.substr(at, digits - at);
        at = digits;
    }
    if (text.compare(at, 1, ">") != 0 || text.compare(at + 1, frame.lineEnd.size(), frame.lineEnd))
        return 0;
    return at + 1 + frame.lineEnd.size();
}

int SaturatedTotal(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX));
}

// The plain text of a counted file taken apart as it comes: its Total, then its elements, each
// handed on whole once the next one (or the root's end) shows where it ends.
class CCountedScan {
  public:
    CCountedScan(const CCountedFrame& frame, std::function<bool(int)> onHead,
                 std::function<bool(std::string_view)> onElement)
        : frame_(frame), onHead_(std::move(onHead)), onElement_(std::move(onElement)) {}

    // Takes more plain text; `atEnd` with the file's last, padding still on. False when the
    // text is not a counted file as printed, or a handler refused.
    bool Take(std::string_view plain, bool atEnd) {
        held_.append(plain);
        if (atEnd && !DropWrittenPadding(held_))
            return false;
        if (!headDone_ && !TakeHead(atEnd))
            return false;
        if (!headDone_)
            return true;
        size_t used = 0;
        bool ok = true;
        while (ok) {
            const std::string_view rest = std::string_view(held_).substr(used);
            std::string_view number;
            const size_t openLine = OpeningLine(frame_, rest, number);
            if (openLine == 0) {
                if (atEnd) {
                    ok = rest == frame_.tail;
                    ended_ = ok;
                } else {
                    // Not yet a whole opening line, or the tail and the padding.
                    ok = rest.size() <= frame_.shortest + 10 + frame_.tail.size() + kTailRoom;
                }
                break;
            }
            // The first line at the element's own depth after its opening line ends it, and
            // must be its closing line: its children all stand deeper.
            const size_t from = std::max(searched_, openLine - 1);
            const size_t below = rest.find(frame_.depthOne, from);
            if (below == std::string_view::npos) {
                if (atEnd)
                    return false;
                // The element goes on in the next piece; this much holds no line at its depth.
                searched_ = rest.size() >= frame_.depthOne.size()
                                ? rest.size() - frame_.depthOne.size() + 1
                                : 0;
                break;
            }
            const size_t size =
                below + 1 + frame_.closeTag.size() + number.size() + 1 + frame_.lineEnd.size();
            if (rest.size() < size) {
                if (atEnd)
                    return false;
                searched_ = below;  // the closing line is not whole yet
                break;
            }
            if (!IsClosingLine(rest.substr(below + 1, size - below - 1), number))
                return false;
            searched_ = 0;
            lastStart_ = heldAt_ + used;
            ok = TakeElement(rest.substr(0, size));
            used += size;
        }
        held_.erase(0, used);
        heldAt_ += used;
        return ok;
    }

    // Whether the whole file was taken: its head, its elements and the root's end.
    bool Ended() const { return ended_; }
    int64_t Elements() const { return elements_; }
    // Where the last element taken starts in the plain text.
    uint64_t LastStart() const { return lastStart_; }

  private:
    bool TakeHead(bool atEnd) {
        const std::string& head = frame_.head;
        if (held_.size() < head.size() + 11 + frame_.mid.size() && !atEnd)
            return true;
        const size_t end = held_.find('<', head.size());
        int total = 0;
        if (held_.compare(0, head.size(), head) != 0 || end == std::string::npos ||
            !ParsePrintedTotal(std::string_view(held_).substr(head.size(), end - head.size()),
                               total) ||
            held_.compare(end, frame_.mid.size(), frame_.mid) != 0 ||
            !check_.Take(std::string_view(held_).substr(0, end + frame_.mid.size()))) {
            return false;
        }
        held_.erase(0, end + frame_.mid.size());
        heldAt_ = end + frame_.mid.size();
        headDone_ = true;
        return onHead_(total);
    }

    // Whether `line` is the closing line of the element whose opening line held `number`.
    bool IsClosingLine(std::string_view line, std::string_view number) const {
        const size_t tag = frame_.closeTag.size();
        return line.substr(0, tag) == frame_.closeTag &&
               line.substr(tag, number.size()) == number &&
               line.substr(tag + number.size(), 1) == ">" &&
               line.substr(tag + number.size() + 1) == frame_.lineEnd;
    }

    // One element, from its opening line to its closing line: printed text throughout.
    bool TakeElement(std::string_view element) {
        if (!check_.Take(element))
            return false;
        ++elements_;
        return onElement_(element);
    }

    const CCountedFrame& frame_;
    std::function<bool(int)> onHead_;
    std::function<bool(std::string_view)> onElement_;
    CPrintedTextCheck check_;
    std::string held_;     // plain text read and not yet taken
    uint64_t heldAt_ = 0;  // where the held text starts in the file's plain text
    size_t searched_ = 0;  // how much of the held element holds no line at its depth
    uint64_t lastStart_ = 0;
    int64_t elements_ = 0;
    bool headDone_ = false;
    bool ended_ = false;
};

bool StreamPassword(std::string& password) {
    return GetDataFilePassword(password) == 0 && !password.empty();
}

// The file a read went through: its status, the same before and after the read (st_ino 0
// where it was not, or the file was not read to its end), and its last cipher block.
struct CFileRead {
    struct stat st {};
    std::string lastBlock;
};

// Feeds the plain text of the file at `path` to `scan`. False when the file cannot be read or
// decrypted or the scan refused it.
template <typename Take>
bool FeedPlain(const std::string& path, const std::string& password, Take&& take,
               CFileRead* file = nullptr) {
    CDataFileDecryptStream decrypt;
    if (!decrypt.Start(password))
        return false;
    int fd = -1;
    if (OpenDataFileToRead(path, fd) != 0)
        return false;
    CFileHandle open(fd);
    struct stat before {};
    if (file != nullptr && ::fstat(fd, &before) != 0)
        return false;
    bool fit = true;
    std::string lastBlock;
    const int read = ReadFileInPieces(fd, kDataFilePiece, [&](std::string_view bytes) {
        std::string plain;
        fit = decrypt.Update(bytes, plain) && take(plain, false);
        if (file != nullptr) {
            lastBlock.append(bytes.substr(bytes.size() - std::min(bytes.size(), kDataCipherBlock)));
            lastBlock.erase(0, lastBlock.size() - std::min(lastBlock.size(), kDataCipherBlock));
        }
        return fit;
    });
    std::string rest;
    if (read != 0 || !fit || !decrypt.Finish(rest) || !take(rest, true))
        return false;
    // A file written while it was read is not known as read.
    if (file != nullptr && ::fstat(fd, &file->st) == 0 && SameFileStatus(file->st, before)) {
        file->lastBlock = std::move(lastBlock);
    } else if (file != nullptr) {
        *file = CFileRead();
    }
    return true;
}

// The rewrite of one counted file: the old file's text in, the new file's out, in pieces.
class CCountedRewrite {
  public:
    // With `replace` the new element is what it makes of the old last one (dropLast, one added).
    CCountedRewrite(const CCountedFrame& frame, bool dropLast, std::string_view printed, int added,
                    const CountedElementReplace* replace = nullptr)
        : frame_(frame),
          dropLast_(dropLast),
          printed_(printed),
          added_(added),
          replace_(replace),
          scan_(
              frame, [this](int total) { return TakeHead(total); },
              [this](std::string_view element) { return TakeElement(element); }) {}

    bool Start(const std::string& path, const std::string& password) {
        return writer_.Start(path, password);
    }

    bool TakePlain(std::string_view plain, bool atEnd) { return scan_.Take(plain, atEnd); }

    // After the whole old file: the new elements and the tail, then the new file in place,
    // its layout kept where one element was added (the file's last).
    CountedStream Finish(const std::string& path, const CCountedLayout& known, int& newTotal) {
        if (!scan_.Ended())
            return CountedStream::kNotStreamed;
        // Only the last element of a file that holds just its Total is dropped.
        if (dropLast_ && scan_.Elements() != oldTotal_)
            return CountedStream::kNotStreamed;
        std::vector<std::string_view> pieces{printed_};
        // The old last element was held back, not written: it goes now, in its new form.
        if (replace_ != nullptr && (!last_ || !(*replace_)(*last_, pieces)))
            return CountedStream::kNotStreamed;
        const uint64_t lastStart = emitted_;
        for (const std::string_view piece : pieces) {
            if (!Emit(piece))
                return CountedStream::kWriteFailed;
        }
        last_.reset();
        struct stat placed {};
        if (!Emit(frame_.tail) || !Flush(true) || !writer_.Commit(&placed))
            return CountedStream::kWriteFailed;
        newTotal = newTotal_;
        CCountedLayout layout = known;
        layout.total = newTotal_;
        layout.elements = scan_.Elements() - (dropLast_ && scan_.Elements() > 0 ? 1 : 0) + added_;
        layout.lastStart = lastStart;
        layout.lastBlock = writer_.LastBlock();
        if (added_ != 1)
            placed = {};
        RememberCountedLayout(path, placed, std::move(layout));
        return CountedStream::kDone;
    }

    bool FailedWrite() const { return writer_.FailedWrite(); }

  private:
    bool TakeHead(int total) {
        oldTotal_ = total;
        const int dropped = dropLast_ && total >= 1 ? 1 : 0;
        newTotal_ = SaturatedTotal(int64_t{total} - dropped + added_);
        return Emit(frame_.head + FormatInt32Value(newTotal_) + frame_.mid);
    }

    bool TakeElement(std::string_view element) {
        if (!dropLast_)
            return Emit(element);
        // Held back until the next one shows it is not the last.
        const bool ok = !last_ || Emit(*last_);
        last_.emplace(element);
        return ok;
    }

    bool Emit(std::string_view plain) {
        // A piece at a time: a large element is never copied whole.
        while (!plain.empty()) {
            const std::string_view piece = plain.substr(0, kDataFilePiece);
            out_.append(piece);
            emitted_ += piece.size();
            plain.remove_prefix(piece.size());
            if (!Flush(false))
                return false;
        }
        return true;
    }

    bool Flush(bool all) {
        if (out_.size() < kDataFilePiece && !all)
            return true;
        if (!writer_.Write(out_))
            return false;
        out_.clear();
        return true;
    }

    const CCountedFrame& frame_;
    const bool dropLast_;
    const std::string_view printed_;
    const int added_;
    const CountedElementReplace* const replace_;
    CCountedScan scan_;
    CDataFileEncryptWriter writer_;
    std::optional<std::string> last_;  // the last element taken, while dropLast_
    std::string out_;                  // plain text not yet encrypted
    uint64_t emitted_ = 0;             // plain text given to the new file so far
    int oldTotal_ = 0;
    int newTotal_ = 0;
};

// A counted file this process knows as it stands (CountedFileLayout.h), open to be read: the
// file it last read or wrote whole, holding just its Total of elements.
class CKnownFile {
  public:
    // Opens the file at `path` and recalls its layout. False when it is not known so, or was
    // known under another root or key (nothing read).
    bool Open(const std::string& path, const std::string& root, const std::string& key) {
        int fd = -1;
        if (OpenDataFileToRead(path, fd) != 0)
            return false;
        file_.Reset(fd);
        return ::fstat(fd, &st_) == 0 && RecallCountedLayout(path, fd, st_, layout_) &&
               layout_.root == root && layout_.key == key && layout_.elements == layout_.total &&
               layout_.total >= 1 && layout_.lastStart < static_cast<uint64_t>(st_.st_size);
    }

    int Fd() const { return file_.Get(); }
    uint64_t Size() const { return static_cast<uint64_t>(st_.st_size); }
    CCountedLayout& Layout() { return layout_; }
    // Where the block that holds the last element's start begins: the blocks before it are the
    // encryption of the text before that element.
    uint64_t Keep() const { return layout_.lastStart / kDataCipherBlock * kDataCipherBlock; }

    // The plain text of the file's blocks from Keep() up to `until` (whole blocks; at the file's
    // end the padding is still on), decrypted against the block before them. False when they
    // cannot be read.
    bool PlainFromKeep(const std::string& password, uint64_t until, std::string& plain) const {
        const uint64_t from = Keep() == 0 ? 0 : Keep() - kDataCipherBlock;
        if (until <= Keep() || until > Size())
            return false;
        std::string bytes(until - from, '\0');
        if (ReadFileAt(Fd(), from, bytes.data(), bytes.size()) != bytes.size())
            return false;
        const std::string_view blocks(bytes);
        CDataCipherStream cipher;
        return cipher.Start(CDataCipherStream::Direction::kDecrypt, password,
                            blocks.substr(0, Keep() - from)) == 0 &&
               cipher.Update(blocks.substr(Keep() - from), plain) == 0 && cipher.Finish(plain) == 0;
    }

  private:
    CFileHandle file_;
    struct stat st_ {};
    CCountedLayout layout_;
};

// The last element of the file at `path` replaced by `printed` (one element) where this
// process knows the file as it stands: the cipher blocks before the block where that element
// starts are copied as they are, the plain text from there is encrypted anew. Total stays.
// kNotStreamed when the file is not known so (nothing written).
CountedStream ReplaceLastKnown(const std::string& path, const CCountedFrame& frame,
                               const std::string& password, const CCountedLayout& expected,
                               const std::vector<std::string_view>& printed, int& newTotal) {
    CKnownFile known;
    if (!known.Open(path, expected.root, expected.key))
        return CountedStream::kNotStreamed;
    CCountedLayout& layout = known.Layout();
    const uint64_t keep = known.Keep();
    // The plain text between the blocks kept and the element.
    std::string lead;
    if (layout.lastStart > keep) {
        if (!known.PlainFromKeep(password, keep + kDataCipherBlock, lead) ||
            lead.size() != kDataCipherBlock)
            return CountedStream::kNotStreamed;
        lead.resize(layout.lastStart - keep);
    }
    CDataFileEncryptWriter writer;
    if (!writer.StartAfter(path, password, known.Fd(), keep))
        return writer.FailedWrite() ? CountedStream::kWriteFailed : CountedStream::kNotStreamed;
    struct stat placed {};
    bool written = writer.Write(lead);
    for (std::string_view piece : printed) {
        for (; written && !piece.empty();
             piece.remove_prefix(std::min(piece.size(), kDataFilePiece)))
            written = writer.Write(piece.substr(0, kDataFilePiece));
    }
    if (!written || !writer.Write(frame.tail) || !writer.Commit(&placed))
        return CountedStream::kWriteFailed;
    newTotal = layout.total;
    layout.lastBlock = writer.LastBlock();
    RememberCountedLayout(path, placed, std::move(layout));
    return CountedStream::kDone;
}

// The reader's keep that takes the whole element.
void KeepWhole(std::string_view element, std::string& kept) {
    kept.assign(element);
}

// The last element of the file at `path`, read from the block it starts in to the file's end,
// where this process knows the file as it stands. False when it does not, or what stands there
// is not an element and the root's end.
bool ReadLastKnown(const std::string& path, const CCountedFrame& frame, const std::string& password,
                   const char* root, const CountedElementKeep& keep, std::string& element,
                   int& total) {
    CKnownFile known;
    std::string plain;
    if (!known.Open(path, root, DataFileKey(password)) ||
        !known.PlainFromKeep(password, known.Size(), plain) || !DropWrittenPadding(plain))
        return false;
    const size_t at = known.Layout().lastStart - known.Keep();
    if (plain.size() < at + frame.tail.size() ||
        plain.compare(plain.size() - frame.tail.size(), frame.tail.size(), frame.tail) != 0)
        return false;
    std::string_view number;
    const std::string_view last =
        std::string_view(plain).substr(at, plain.size() - at - frame.tail.size());
    if (OpeningLine(frame, last, number) == 0)
        return false;
    keep(last, element);
    total = known.Layout().total;
    return true;
}

}  // namespace

CountedStream ReadLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                     std::string& element, int& total) {
    return ReadLastCountedElement(path, tags, KeepWhole, element, total);
}

CountedStream ReadLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                     const CountedElementKeep& keep, std::string& element,
                                     int& total) {
    CCountedFrame frame;
    std::string password;
    if (!PrintedFrame(tags, frame) || !StreamPassword(password))
        return CountedStream::kNotStreamed;
    {
        CDataFileLock lock(path);
        if (ReadLastKnown(path, frame, password, tags.root, keep, element, total))
            return CountedStream::kDone;
    }
    int64_t elements = 0;
    element.clear();
    const CountedStream scanned = ScanCountedFile(
        path, tags,
        [&](int fileTotal, int64_t position, std::string_view text) {
            if (position == int64_t{fileTotal} - 1)
                keep(text, element);
            return true;
        },
        total, elements);
    if (scanned == CountedStream::kDone && (total <= 0 || elements < total))
        element.clear();
    return scanned;
}

CountedStream ScanCountedFile(const std::string& path, const CCountedFileTags& tags,
                              const CountedElementVisit& visit, int& total, int64_t& elements) {
    CCountedFrame frame;
    std::string password;
    if (!PrintedFrame(tags, frame) || !StreamPassword(password))
        return CountedStream::kNotStreamed;
    CDataFileLock lock(path);
    int fileTotal = 0;
    int64_t position = 0;
    bool stopped = false;
    CCountedScan scan(
        frame,
        [&](int t) {
            fileTotal = t;
            return true;
        },
        [&](std::string_view element) {
            const bool more = !visit || visit(fileTotal, position, element);
            ++position;
            stopped = !more;
            return more;
        });
    CFileRead read;
    const bool fed = FeedPlain(
        path, password, [&](std::string_view plain, bool atEnd) { return scan.Take(plain, atEnd); },
        &read);
    if (!stopped && (!fed || !scan.Ended()))
        return CountedStream::kNotStreamed;
    total = fileTotal;
    elements = position;
    if (!stopped && position > 0) {
        RememberCountedLayout(path, read.st,
                              {tags.root, DataFileKey(password), fileTotal, position,
                               scan.LastStart(), read.lastBlock});
    }
    return CountedStream::kDone;
}

std::string CountedElementTag(std::string_view element) {
    const size_t start = element.find('<');
    const size_t end = element.find('>', start);
    if (start == std::string_view::npos || end == std::string_view::npos)
        return "";
    return std::string(element.substr(start + 1, end - start - 1));
}

int LoadCountedElement(std::string_view element, const CCountedFileTags& tags, CDataDocument& doc) {
    CCountedFrame frame;
    if (!PrintedFrame(tags, frame))
        return -1;
    std::string text = frame.head + "1" + frame.mid;
    text.append(element);
    text += frame.tail;
    return doc.LoadBytes(text, "", tags.root);
}

int ReadCountedElements(const std::string& path, const CCountedFileTags& tags,
                        const std::function<int(CDataDocument&)>& read) {
    bool readAll = true;
    int total = 0;
    int64_t elements = 0;
    const CountedStream streamed = ScanCountedFile(
        path, tags,
        [&](int fileTotal, int64_t position, std::string_view element) {
            if (position >= fileTotal)
                return false;
            CDataDocument doc;
            if (LoadCountedElement(element, tags, doc) != 0 || read(doc) != 0)
                return readAll = false;
            return true;
        },
        total, elements);
    if (streamed != CountedStream::kDone || !readAll)
        return 1;
    return elements >= total ? 0 : -1;
}

bool PrintCountedElements(const CCountedFileTags& tags,
                          const std::function<int(CDataDocument&)>& write, std::string& printed) {
    CCountedFrame frame;
    if (!PrintedFrame(tags, frame))
        return false;
    CDataDocument doc;
    StartEmpty(tags, doc);
    if (write(doc) != 0)
        return false;
    std::string xml;
    doc.GetXml(xml);
    return PrintedBetweenFrame(xml, frame.head, frame.mid, frame.tail, printed);
}

namespace {

// RewriteCountedFile, or with `replace` ReplaceLastCountedElement.
CountedStream Rewrite(const std::string& path, const CCountedFileTags& tags, bool dropLast,
                      std::string_view printed, int added, const CountedElementReplace* replace,
                      int& newTotal) {
    CCountedFrame frame;
    std::string password;
    if (!PrintedFrame(tags, frame) || !StreamPassword(password))
        return CountedStream::kNotStreamed;
    CDataFileLock lock(path);
    if (!lock.HoldAcrossProcesses())
        return CountedStream::kNotStreamed;
    CCountedLayout known;
    known.root = tags.root;
    known.key = DataFileKey(password);
    if (replace != nullptr) {
        std::string last;
        std::vector<std::string_view> pieces;
        int total = 0;
        if (ReadLastKnown(path, frame, password, tags.root, KeepWhole, last, total)) {
            if (!(*replace)(last, pieces))
                return CountedStream::kNotStreamed;
            const CountedStream replaced =
                ReplaceLastKnown(path, frame, password, known, pieces, newTotal);
            if (replaced != CountedStream::kNotStreamed)
                return replaced;
        }
    } else if (dropLast && added == 1) {
        const CountedStream replaced =
            ReplaceLastKnown(path, frame, password, known, {printed}, newTotal);
        if (replaced != CountedStream::kNotStreamed)
            return replaced;
    }
    CCountedRewrite rewrite(frame, dropLast, printed, added, replace);
    if (!rewrite.Start(path, password))
        return CountedStream::kNotStreamed;
    const bool fed = FeedPlain(path, password, [&](std::string_view plain, bool atEnd) {
        return rewrite.TakePlain(plain, atEnd);
    });
    if (rewrite.FailedWrite())
        return CountedStream::kWriteFailed;
    if (!fed)
        return CountedStream::kNotStreamed;
    return rewrite.Finish(path, known, newTotal);
}

}  // namespace

CountedStream RewriteCountedFile(const std::string& path, const CCountedFileTags& tags,
                                 bool dropLast, std::string_view printed, int added,
                                 int& newTotal) {
    return Rewrite(path, tags, dropLast, printed, added, nullptr, newTotal);
}

CountedStream ReplaceLastCountedElement(const std::string& path, const CCountedFileTags& tags,
                                        const CountedElementReplace& replace, int& newTotal) {
    return Rewrite(path, tags, true, {}, 1, &replace, newTotal);
}

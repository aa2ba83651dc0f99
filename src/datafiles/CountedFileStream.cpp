#include "datafiles/CountedFileStream.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFileStream.h"
#include "datafiles/DataValues.h"
#include "datafiles/PrintedTextCheck.h"
#include "platform/AtomicFile.h"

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
    std::string nextOpen;  // a line feed and `open`: where the next element starts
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
    frame.nextOpen = "\n" + frame.open;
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
            const size_t from = std::max(searched_, openLine - 1);
            const size_t next = rest.find(frame_.nextOpen, from);
            size_t size = 0;
            if (next != std::string_view::npos) {
                size = next + 1;
            } else if (atEnd) {
                if (rest.size() < frame_.tail.size() ||
                    rest.compare(rest.size() - frame_.tail.size(), frame_.tail.size(),
                                 frame_.tail) != 0) {
                    return false;
                }
                size = rest.size() - frame_.tail.size();
            } else {
                // The element goes on in the next piece; this much holds no next element.
                searched_ = rest.size() >= frame_.nextOpen.size()
                                ? rest.size() - frame_.nextOpen.size() + 1
                                : 0;
                break;
            }
            searched_ = 0;
            ok = TakeElement(rest.substr(0, size), openLine, number);
            used += size;
        }
        held_.erase(0, used);
        return ok;
    }

    // Whether the whole file was taken: its head, its elements and the root's end.
    bool Ended() const { return ended_; }
    int64_t Elements() const { return elements_; }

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
        headDone_ = true;
        return onHead_(total);
    }

    // One element: its opening and closing lines at the first level, nothing else at that level
    // between them, printed text throughout.
    bool TakeElement(std::string_view element, size_t openLine, std::string_view number) {
        const std::string close = frame_.closeTag + std::string(number) + ">" + frame_.lineEnd;
        const size_t closeAt = element.size() - std::min(element.size(), close.size());
        if (element.size() < openLine + close.size() ||
            element.compare(closeAt, close.size(), close) != 0 ||
            element.find(frame_.depthOne, openLine - 1) != closeAt - 1 || !check_.Take(element)) {
            return false;
        }
        ++elements_;
        return onElement_(element);
    }

    const CCountedFrame& frame_;
    std::function<bool(int)> onHead_;
    std::function<bool(std::string_view)> onElement_;
    CPrintedTextCheck check_;
    std::string held_;     // plain text read and not yet taken
    size_t searched_ = 0;  // how much of the held element holds no next element
    int64_t elements_ = 0;
    bool headDone_ = false;
    bool ended_ = false;
};

bool StreamPassword(std::string& password) {
    return GetDataFilePassword(password) == 0 && !password.empty();
}

// Feeds the plain text of the file at `path` to `scan`. False when the file cannot be read or
// decrypted or the scan refused it.
template <typename Take>
bool FeedPlain(const std::string& path, const std::string& password, Take&& take) {
    CDataFileDecryptStream decrypt;
    if (!decrypt.Start(password))
        return false;
    bool fit = true;
    const int read = ReadDataFileInPieces(path, kDataFilePiece, [&](std::string_view bytes) {
        std::string plain;
        fit = decrypt.Update(bytes, plain) && take(plain, false);
        return fit;
    });
    std::string rest;
    return read == 0 && fit && decrypt.Finish(rest) && take(rest, true);
}

// The rewrite of one counted file: the old file's text in, the new file's out, in pieces.
class CCountedRewrite {
  public:
    CCountedRewrite(const CCountedFrame& frame, bool dropLast, std::string_view printed, int added)
        : frame_(frame),
          dropLast_(dropLast),
          printed_(printed),
          added_(added),
          scan_(
              frame, [this](int total) { return TakeHead(total); },
              [this](std::string_view element) { return TakeElement(element); }) {}

    bool Start(const std::string& path, const std::string& password) {
        return writer_.Start(path, password);
    }

    bool TakePlain(std::string_view plain, bool atEnd) { return scan_.Take(plain, atEnd); }

    // After the whole old file: the new elements and the tail, then the new file in place.
    CountedStream Finish(int& newTotal) {
        if (!scan_.Ended())
            return CountedStream::kNotStreamed;
        // Only the last element of a file that holds just its Total is dropped.
        if (dropLast_ && scan_.Elements() != oldTotal_)
            return CountedStream::kNotStreamed;
        if (!Emit(printed_) || !Emit(frame_.tail) || !Flush(true) || !writer_.Commit())
            return CountedStream::kWriteFailed;
        newTotal = newTotal_;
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
        out_.append(plain);
        return Flush(false);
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
    CCountedScan scan_;
    CDataFileEncryptWriter writer_;
    std::optional<std::string> last_;  // the last element taken, while dropLast_
    std::string out_;                  // plain text not yet encrypted
    int oldTotal_ = 0;
    int newTotal_ = 0;
};

}  // namespace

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
    const bool fed = FeedPlain(path, password, [&](std::string_view plain, bool atEnd) {
        return scan.Take(plain, atEnd);
    });
    if (!stopped && (!fed || !scan.Ended()))
        return CountedStream::kNotStreamed;
    total = fileTotal;
    elements = position;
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

CountedStream RewriteCountedFile(const std::string& path, const CCountedFileTags& tags,
                                 bool dropLast, std::string_view printed, int added,
                                 int& newTotal) {
    CCountedFrame frame;
    std::string password;
    if (!PrintedFrame(tags, frame) || !StreamPassword(password))
        return CountedStream::kNotStreamed;
    CDataFileLock lock(path);
    if (!lock.HoldAcrossProcesses())
        return CountedStream::kNotStreamed;
    CCountedRewrite rewrite(frame, dropLast, printed, added);
    if (!rewrite.Start(path, password))
        return CountedStream::kNotStreamed;
    const bool fed = FeedPlain(path, password, [&](std::string_view plain, bool atEnd) {
        return rewrite.TakePlain(plain, atEnd);
    });
    if (rewrite.FailedWrite())
        return CountedStream::kWriteFailed;
    if (!fed)
        return CountedStream::kNotStreamed;
    return rewrite.Finish(newTotal);
}

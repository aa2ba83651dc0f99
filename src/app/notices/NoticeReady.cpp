/*
 * Puts a notice's values into globals and shows its page in a modal popup.
 */
#include "app/notices/NoticeReady.h"

#include <QPointer>

#include "app/notices/NoticeThread.h"
#include "app/notices/NotifyDlg.h"
#include "model/OptionRecords.h"

std::string g_NoticeFilePath;
std::string g_NoticeTime = "0";
int g_NoticeWidth = kNoticeMinWidth;
int g_NoticeHeight = kNoticeMinHeight;

namespace {

// The popup while it is open.
QPointer<CNotifyDlg> g_openPopup;

}  // namespace

int HandleNoticeReady(QWidget* frame, const CNoticeReply& reply, CNoticeThread& thread,
                      const std::function<void()>& saveOptions) {
    // exec below runs its own event loop, so this function can be entered again while the popup is
    // open. Returning before the globals are written leaves the open popup's values alone.
    if (g_openPopup)
        return 0;
    g_NoticeFilePath = reply.FilePath;
    g_NoticeTime = reply.Time;
    g_NoticeWidth = reply.Width;
    g_NoticeHeight = reply.Height;
    const auto storeShown = [&thread, &saveOptions](const std::string& time) {
        g_SystemOptions.Update([&](CSystemOptions& o) { o.NotifyTime = time; });
        thread.SetNotifyTime(time);
        if (saveOptions)
            saveOptions();
    };
    if (g_NoticeFilePath.empty()) {
        storeShown(g_NoticeTime);
        return 0;
    }
    CNotifyDlg popup(storeShown, frame);
    // The QPointer becomes null by itself when the popup is destroyed on return.
    g_openPopup = &popup;
    popup.exec();
    return 0;
}

#pragma once
// What the main window does when the notice thread hands over a notice: the notice's values
// for the popup, and the body of CMainFrame::OnNoticeReady.
// Thread safety: UI thread only.
#include <functional>
#include <string>

#include "tasks/transfer/web/NoticeFetch.h"

class CNoticeThread;
class QWidget;

// The notice last handed over (set by HandleNoticeReady, read by CNotifyDlg): the saved page
// ("" when none waits to be shown; the popup's OK deletes it and empties this), its time
// stamp ("0" before any) and the popup's size.
extern std::string g_NoticeFilePath;
extern std::string g_NoticeTime;
extern int g_NoticeWidth;
extern int g_NoticeHeight;

// Takes over the reply's values. A notice with a page is shown in the modal popup CNotifyDlg
// over `frame`; on showing, its time stamp becomes the options' NotifyTime and what `thread`
// sends from now on, and `saveOptions` writes the options file. A notice without a page
// shows nothing but stores its time stamp the same way, so that it does not come back at
// every turn. While a popup is open a further notice is left for a later turn. Returns 0.
int HandleNoticeReady(QWidget* frame, const CNoticeReply& reply, CNoticeThread& thread,
                      const std::function<void()>& saveOptions);

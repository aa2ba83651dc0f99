#pragma once
// Stored layouts of the FTP server, SMTP server, e-mail message and archive settings, shared
// by the options file and the task element (see ElementWalkers.h for the walkers).
// Thread safety: pure templates.
#include "datafiles/ConnectionElement.h"
#include "model/OptionRecords.h"

template <class V, class F>
void VisitFtpConnectBlock(V& v, F& f) {
    v.Int32("FTPType", f.FTPType);
    v.Text("Host", f.Host);
    v.Int32("Port", f.Port);
    v.Text("Username", f.Username);
    v.Text("Password", f.Password);
    v.Text("PrivateKey", f.PrivateKey);
    v.Int32("Protocol", f.Protocol);
    v.Int32("ConnectType", f.ConnectType);
    v.Int32("UseProxy", f.UseProxy);
    v.Text("RemoteFloder", f.RemoteFloder);
    v.Int32("UseBrokenTransfer", f.UseBrokenTransfer);
    v.Int32("TryTimes", f.TryTimes);
    v.Int32("WaitSeconds", f.WaitSeconds);
    v.Group("ProxyServer", [&] { VisitProxyBlock(v, f.ProxyServer); });
}

// The options file stores the port under "Port", the task element under "SMTPPort".
template <class V, class S>
void VisitSmtpServerBlock(V& v, S& s, const char* portKey) {
    v.Text("Host", s.Host);
    v.Int32(portKey, s.Port);
    v.Int32("AuthenticationMethod", s.AuthenticationMethod);
    v.Text("Username", s.Username);
    v.Text("Password", s.Password);
    v.Int32("UseSSLEncode", s.UseSSLEncode);
    v.Int32("UseProxy", s.UseProxy);
    v.Group("ProxyServer", [&] { VisitProxyBlock(v, s.ProxyServer); });
}

template <class V, class L>
void VisitAddressList(V& v, const char* tag, L& list) {
    v.List(tag, list, [&](auto& item) {
        v.Text("Name", item.Name);
        v.Text("Address", item.Address);
    });
}

// The body itself is never stored, only BodySize; the attachment paths only in the options.
template <class V, class M>
void VisitMailMessageBlock(V& v, M& m, bool withAttachmentPaths) {
    v.Text("Subject", m.Subject);
    v.Int32("BodySize", m.BodySize);
    v.Int32("Format", m.Format);
    v.Text("Charset", m.Charset);
    v.Text("FromAddress", m.FromAddress);
    v.Text("FromName", m.FromName);
    VisitAddressList(v, "ToList", m.ToList);
    VisitAddressList(v, "CCList", m.CCList);
    VisitAddressList(v, "BCCList", m.BCCList);
    if (withAttachmentPaths)
        v.TextList("AttachmentsPathList", m.AttachmentsPathList);
    v.Int32("AttcchmentCount", m.AttcchmentCount);
    v.Int32("ZipAttachments", m.ZipAttachments);
    v.Text("ZipName", m.ZipName);
}

template <class V, class C>
void VisitCompressBlock(V& v, C& c) {
    v.Int32("CompressFormat", c.CompressFormat);
    v.Int32("SelfExtracting", c.SelfExtracting);
    v.Int32("Level", c.Level);
    v.Int32("UseEncrypt", c.UseEncrypt);
    v.Int32("EncryptMethod", c.EncryptMethod);
    v.Int32("Strength", c.Strength);
    v.Text("Password", c.Password);
}

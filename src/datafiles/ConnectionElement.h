/*
 * Pairs each stored key with its field once, so that writing, reading and updating a connection
 * share one layout. The caller places the document's cursor on the connection's element and passes
 * a walker and the block; the walker decides what a Text, Int32 or Group call does. Nested Group
 * calls mirror the nesting of the elements, and the order of the calls is the order in which a new
 * element is written.
 */
#pragma once
// The connection element: the stored layout of a CConnectionBlock, used by the connections
// file (under "Conn<n>") and by the task element (under "SourceServer" and
// "DestinationServer"). Seven groups, 13 group elements and 61 keys, in this order; the
// walkers of ElementWalkers.h give it its meaning. Thread safety: pure templates.
#include "model/ConnectionRecords.h"

// The seven keys of a proxy (also used by the options file and the task element).
template <class V, class P>
void VisitProxyBlock(V& v, P& p) {
    v.Int32("ProxyType", p.ProxyType);
    v.Int32("AuthenticationMethod", p.AuthenticationMethod);
    v.Text("Domain", p.Domain);
    v.Text("Host", p.Host);
    v.Int32("Port", p.Port);
    v.Text("Username", p.Username);
    v.Text("Password", p.Password);
}

// C is deduced as const when a block is written or updated and as non-const when it is read, so
// the body may only hand fields on, not change them itself. A key added here reaches all three
// walks; an older file lacks it, and reading then leaves the field as the record had it.
template <class V, class C>
void VisitConnectionBlock(V& v, C& c) {
    v.Group("TCP_IP", [&] {
        v.Int32("ID", c.ID);
        v.Text("Name", c.Name);
        v.Text("Host", c.Host);
        v.Int32("Port", c.Port);
        v.Text("Username", c.Username);
        v.Text("Password", c.Password);
        v.Int32("UseCompression", c.UseCompression);
        v.Text("Charset", c.Charset);
        v.Text("DatabaseName", c.DatabaseName);
    });
    // The tag is stored text and must stay letter for letter: under another spelling the group in
    // existing files would not be found, and its six fields would keep their earlier values.
    v.Group("Memory_PIPE_Shocket", [&] {
        v.Int32("UseSharedMemory", c.UseSharedMemory);
        v.Text("SharedMemoryName", c.SharedMemoryName);
        v.Int32("UseNamedPIPE", c.UseNamedPIPE);
        v.Text("NamedPIPEName", c.NamedPIPEName);
        v.Int32("UseSocketFile", c.UseSocketFile);
        v.Text("SocketFilePath", c.SocketFilePath);
    });
    v.Group("SSL", [&] {
        v.Int32("UseSSL", c.UseSSL);
        // Visited whatever UseSSL holds, so the options of a switched-off feature are still
        // stored; SSH, HTTP and ODBC work alike.
        v.Group("SSLOptions", [&] {
            v.Text("CA", c.SSLOptions.CA);
            v.Text("Cipher", c.SSLOptions.Cipher);
            v.Int32("UseAuthentication", c.SSLOptions.UseAuthentication);
            v.Text("ClientKey", c.SSLOptions.ClientKey);
            v.Text("ClientCertificate", c.SSLOptions.ClientCertificate);
        });
        v.Int32("SSLVerifyServerCert", c.SSLVerifyServerCert);
    });
    v.Group("SSH", [&] {
        v.Int32("UseSSH", c.UseSSH);
        v.Group("SSHOptions", [&] {
            // Must be a reference, since reading fills the block through it and a copy would lose
            // the values.
            auto& s = c.SSHOptions;
            v.Text("Host", s.Host);
            v.Text("Username", s.Username);
            v.Int32("Port", s.Port);
            v.Int32("AuthenticationMethod", s.AuthenticationMethod);
            v.Text("PrivateKeyPath", s.PrivateKeyPath);
            v.Text("Password", s.Password);
            v.Text("PassPhrase", s.PassPhrase);
            v.Int32("UseProxy", s.UseProxy);
            v.Group("ProxyServer", [&] { VisitProxyBlock(v, s.ProxyServer); });
        });
    });
    v.Group("HTTP", [&] {
        v.Int32("UseHTTP", c.UseHTTP);
        v.Group("HTTPOptions", [&] {
            auto& h = c.HTTPOptions;
            v.Text("URL", h.URL);
            v.Text("SSLClientCert", h.SSLClientCert);
            v.Int32("UseProxy", h.UseProxy);
            // The same tag as under SSHOptions; only the enclosing group keeps the two proxies
            // apart.
            v.Group("ProxyServer", [&] { VisitProxyBlock(v, h.ProxyServer); });
            v.Int32("TimeOutSeconds", h.TimeOutSeconds);
            v.Int32("AlwayUseBase64", h.AlwayUseBase64);
            v.Int32("HTTPHeader", h.HTTPHeader);
            v.Int32("UseCredentials", h.UseCredentials);
            v.Int32("Port", h.Port);
            v.Text("Username", h.Username);
            v.Text("Password", h.Password);
        });
    });
    v.Group("ODBC", [&] {
        v.Int32("UseODBC", c.UseODBC);
        v.Group("ODBCOptions", [&] {
            v.Text("DSNName", c.ODBCOptions.DSNName);
            v.Text("Username", c.ODBCOptions.Username);
            v.Text("Password", c.ODBCOptions.Password);
        });
    });
    // Group and key share a name, so the text lies one level down, at Comment/Comment.
    v.Group("Comment", [&] { v.Text("Comment", c.Comment); });
}

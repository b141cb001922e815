// How the program talks FTP, in one place: agent "Velmora", direct access
// without a proxy, port 21, passive mode, binary transfers, uploads never from
// a cache, downloads that overwrite only when asked. The device sync is the
// user; each of its threads opens its own session and connection.
//
// Every function returns a handle (null on failure) or true exactly when the
// underlying call succeeded; none shows a message or retries, and the last
// error (GetLastError, InternetGetLastResponseInfoW) stays for the caller.
// The caller closes every handle it gets with FtpCloseInternet.
#pragma once

#include "platform/ftp.h"
#include "platform/types.h"

// The web service's FTP server that FtpTestServerReachable tries.
extern const char16_t kFtpReachabilityHost[];

// flags: passed on to the session (every caller passes 0).
HINTERNET FtpOpenInternet(DWORD flags);
// Closes a session, connection or search handle.
bool FtpCloseInternet(HINTERNET handle);
// Connects to host on port 21 in passive mode; a null user name and
// password log in anonymously.
HINTERNET FtpConnectServer(HINTERNET session, LPCWSTR host, LPCWSTR user, LPCWSTR password);
bool FtpMakeDir(HINTERNET connection, LPCWSTR path);
bool FtpSetDir(HINTERNET connection, LPCWSTR path);
// Lists the server's current directory for entries matching the pattern
// ("*.zip"); fills the first entry. Null when nothing matches.
HINTERNET FtpFindFirstEntry(HINTERNET connection, LPCWSTR pattern, WIN32_FIND_DATAW* entry);
bool FtpFindNextEntry(HINTERNET search, WIN32_FIND_DATAW* entry);
// Replaces an existing local file only when the low byte of overwrite is
// exactly 1; otherwise fails on it and leaves it untouched.
bool FtpDownload(HINTERNET connection, LPCWSTR serverPath, LPCWSTR localPath, DWORD overwrite);
bool FtpUpload(HINTERNET connection, LPCWSTR localPath, LPCWSTR serverPath);
bool FtpRename(HINTERNET connection, LPCWSTR oldServerPath, LPCWSTR newServerPath);
// True when an anonymous connection to the web service's FTP server opens;
// leaves no handle open.
bool FtpTestServerReachable();

// FTP client calls in the form the device's internet library offers them,
// over libcurl.
//
// A session handle (InternetOpenW) holds the access settings; a connection
// handle (InternetConnectW) is one logged-in control connection of its own, so
// every connection is its own FTP session and connections may be used from
// different threads (one thread per connection at a time). A search handle
// holds the entries of one directory listing. Closing a handle closes the
// handles made from it. Every call reports failure through SetLastError; for
// failures the server reported, InternetGetLastResponseInfoW gives its reply.
//
// Paths on the server are resolved against the connection's current
// directory, which the connection keeps itself; local paths are device paths
// (platform/files.h). Server paths and names travel as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr DWORD INTERNET_SERVICE_FTP = 1;

constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 0x1;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 0x2;

// Error codes of the internet calls.
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;  // the server's reply says why
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
constexpr DWORD ERROR_FTP_DROPPED = 12111;

// agent: kept with the session (FTP sends none). accessType: DIRECT uses no
// proxy whatever the environment says; PROXY uses `proxy`; PRECONFIG takes
// the host's proxy environment.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);

// Connects and logs in at once; a null user name logs in anonymously.
// flags: INTERNET_FLAG_PASSIVE for passive mode, else active mode.
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);

BOOL InternetCloseHandle(HINTERNET handle);

BOOL FtpCreateDirectoryW(HINTERNET connection, LPCWSTR directory);
BOOL FtpRemoveDirectoryW(HINTERNET connection, LPCWSTR directory);
BOOL FtpSetCurrentDirectoryW(HINTERNET connection, LPCWSTR directory);
// length: in characters, the terminating zero included; on success the
// length of the text without it.
BOOL FtpGetCurrentDirectoryW(HINTERNET connection, LPWSTR buffer, DWORD* length);

// Lists the directory named by the pattern's folder part (the current one
// when it has none) and keeps the entries whose names match its last part
// (Windows wildcards; none or "" lists everything). A listing with no match
// gives a null handle and ERROR_NO_MORE_FILES.
HINTERNET FtpFindFirstFileW(HINTERNET connection, LPCWSTR pattern, WIN32_FIND_DATAW* data, DWORD flags,
                            DWORD_PTR context);
BOOL InternetFindNextFileW(HINTERNET search, WIN32_FIND_DATAW* data);

// Fetches a file into a local file written through a temporary file: a
// failed transfer leaves an existing local file as it was and no partial
// file. failIfExists: an existing local file makes the call fail with
// ERROR_FILE_EXISTS before anything is fetched.
BOOL FtpGetFileW(HINTERNET connection, LPCWSTR remoteFile, LPCWSTR localFile, BOOL failIfExists,
                 DWORD attributes, DWORD flags, DWORD_PTR context);
BOOL FtpPutFileW(HINTERNET connection, LPCWSTR localFile, LPCWSTR remoteFile, DWORD flags, DWORD_PTR context);
BOOL FtpRenameFileW(HINTERNET connection, LPCWSTR existing, LPCWSTR newName);
BOOL FtpDeleteFileW(HINTERNET connection, LPCWSTR file);

// The text that explains the calling thread's last failure: the server's
// last reply for ERROR_INTERNET_EXTENDED_ERROR, else the transfer library's
// account. length as for FtpGetCurrentDirectoryW.
BOOL InternetGetLastResponseInfoW(DWORD* error, LPWSTR buffer, DWORD* length);

namespace platform {

// The calling thread's last response text (see InternetGetLastResponseInfoW).
std::u16string FtpLastResponse();

// Number of internet handles open now (sessions, connections, searches).
size_t OpenInternetHandleCount();

// Test hook: connections to `host` on `port` go to `toHost` on `toPort`
// instead (host compared without regard to case). Tests point the program's
// fixed servers at a server on the loopback interface with it.
void RedirectFtpServer(std::u16string_view host, INTERNET_PORT port, std::u16string_view toHost,
                       INTERNET_PORT toPort);
// Test hook: a log-in with exactly this user and password logs in as toUser
// with toPassword instead (a test server that knows anonymous users only);
// any other password is sent as given and refused by such a server.
void RedirectFtpLogin(std::u16string_view user, std::u16string_view password, std::u16string_view toUser,
                      std::u16string_view toPassword);
// Clears both kinds of redirect.
void ClearFtpRedirects();

// Limits on what a server may send (defaults: a listing of 16 MB; a transfer
// of 60 s plus one second for every 1024 bytes of its size). A longer listing
// fails with ERROR_NOT_ENOUGH_MEMORY, a slower transfer with
// ERROR_INTERNET_TIMEOUT; a fetched file is then left as it was. Tests set
// small limits.
void SetFtpTransferLimits(size_t maxListingBytes, double baseSeconds, double minBytesPerSecond);
void ResetFtpTransferLimits();

// Reads one line of a directory listing (Unix "ls -l" form or the DOS form)
// into a find-data record. now: the current UTC time in seconds, which
// decides the year of Unix dates given without one. False for lines that
// name no entry ("total 12", blank or unreadable lines) and for names that are
// not plain names (holding "/" or "\\", or a drive such as "C:").
bool ParseFtpListLine(std::string_view line, std::int64_t nowUtc, WIN32_FIND_DATAW& data);

}  // namespace platform

/*
 * Thin wrappers over the WinINet FTP calls that fix the flags in one place and turn each BOOL into
 * a bool. Control runs down a chain of handles: a session gives connections, a connection takes
 * the directory, transfer and rename calls, and a listing gives a search handle to step through.
 * No state is kept here, so the order of calls and the closing of handles rest with the caller.
 */
#include "foundation/net/ftp_client.h"

const char16_t kFtpReachabilityHost[] = u"ftp.velmora.com";

HINTERNET FtpOpenInternet(DWORD flags) {
  return InternetOpenW(u"Velmora", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, flags);
}

bool FtpCloseInternet(HINTERNET handle) { return InternetCloseHandle(handle) == TRUE; }

HINTERNET FtpConnectServer(HINTERNET session, LPCWSTR host, LPCWSTR user, LPCWSTR password) {
  return InternetConnectW(session, host, INTERNET_DEFAULT_FTP_PORT, user, password, INTERNET_SERVICE_FTP,
                          INTERNET_FLAG_PASSIVE, 0);
}

bool FtpMakeDir(HINTERNET connection, LPCWSTR path) { return FtpCreateDirectoryW(connection, path) == TRUE; }

bool FtpSetDir(HINTERNET connection, LPCWSTR path) { return FtpSetCurrentDirectoryW(connection, path) == TRUE; }

HINTERNET FtpFindFirstEntry(HINTERNET connection, LPCWSTR pattern, WIN32_FIND_DATAW* entry) {
  return FtpFindFirstFileW(connection, pattern, entry, INTERNET_FLAG_NO_CACHE_WRITE, 0);
}

bool FtpFindNextEntry(HINTERNET search, WIN32_FIND_DATAW* entry) { return InternetFindNextFileW(search, entry) == TRUE; }

bool FtpDownload(HINTERNET connection, LPCWSTR serverPath, LPCWSTR localPath, DWORD overwrite) {
  // The whole value is not tested, only its low byte: 0x101 masks to 1 and gives FALSE (replace
  // the file), while 2 stays 2 and gives TRUE (fail if it exists).
  BOOL failIfExists = (overwrite & 0xFF) == 1 ? FALSE : TRUE;
  return FtpGetFileW(connection, serverPath, localPath, failIfExists, FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY,
                     0) == TRUE;
}

bool FtpUpload(HINTERNET connection, LPCWSTR localPath, LPCWSTR serverPath) {
  return FtpPutFileW(connection, localPath, serverPath, FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0) == TRUE;
}

bool FtpRename(HINTERNET connection, LPCWSTR oldServerPath, LPCWSTR newServerPath) {
  return FtpRenameFileW(connection, oldServerPath, newServerPath) == TRUE;
}

bool FtpTestServerReachable() {
  HINTERNET session = FtpOpenInternet(0);
  if (!session) return false;
  HINTERNET connection = FtpConnectServer(session, kFtpReachabilityHost, nullptr, nullptr);
  if (connection) FtpCloseInternet(connection);
  FtpCloseInternet(session);
  // The connection is already closed here; its value is only compared with null, not used as a
  // handle.
  return connection != nullptr;
}

// The application object: brings the program up in a fixed order (command
// line, one instance per device root, data folder, global stores, settings,
// the main window and its set-up, the command line's files), runs the message
// loop, and takes everything down again in order, whichever road led to the
// exit (the Exit command, a close request, "CMD_TERMINATE", SIGTERM, SIGINT or SIGHUP).
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cstring.h"

// The program: returns the process exit status. 0 after an orderly exit and
// when another instance was brought forward; 1 when the program cannot start
// (a device root it cannot use, unreadable settings); 2 for a bad host option.
int RunPlotmark(const std::vector<std::string>& arguments);
// Test seam: the program as RunPlotmark runs it, with `whileRunning` called on
// the user-interface thread once the start-up is done and the command line's
// files are open, in place of the user's session; the exit sequence follows
// when it returns (a test that ends the program itself leaves none to run).
int RunPlotmarkWith(const std::vector<std::string>& arguments, const std::function<void()>& whileRunning);

// What the start-up's pass over My Documents found (the shapefile sets it
// rolled back), told with the rest of the sets not made once the pass ended:
// the main window calls it when it hears of the end. Nothing when it was told.
void TellWhatTheDocumentsPassFound();

// Holds the device root for one instance: a lock file beside a local socket
// under the root's "\Windows" folder. A second instance finds the lock held,
// asks the first (over the socket) to come forward and ends.
class CInstanceLock {
 public:
  CInstanceLock() = default;
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  // True when this process holds the root now; false when another does (it
  // has then been asked to come forward) or the lock cannot be taken (the
  // error then says why). The device folder is reached beneath the device
  // root only, as every file of the program: a link that leads outside the
  // root fails the lock rather than placing the lock or socket there.
  bool Acquire(const CString& deviceFolder, std::string& error);
  // Listens for later starts; onRaise runs on the listener's thread.
  void Listen(void (*onRaise)(void*), void* context);
  void Release();
  bool Held() const { return m_lockFd >= 0; }

 private:
  // The socket's address: its name in the folder, reached through the
  // folder's own descriptor.
  bool SocketAddress(struct sockaddr_un& address) const;

  int m_lockFd = -1;
  int m_folderFd = -1;  // the folder of the lock and the socket, opened beneath the root
  int m_listenFd = -1;
  int m_stopPipe[2] = {-1, -1};
  std::string m_socketName;
  std::thread m_thread;
};

// The 100 ms timer service: one hidden window with one system timer drives every
// polled object of the program (serial ports, the receiver's watchdog, the
// simulator, status pages). Callbacks run on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/window.h"

class CTimerClient {
 public:
  CTimerClient() = default;
  // Removes every registration of this client.
  virtual ~CTimerClient();
  CTimerClient(const CTimerClient&) = delete;
  CTimerClient& operator=(const CTimerClient&) = delete;

  virtual void OnTimer(std::uint32_t /*timerId*/) {}
};

// One registration.
struct CTimerEntry {
  std::uint32_t id;
  CTimerClient* client;  // not owned; null once the client is destroyed
  std::uint32_t interval;
  std::uint32_t elapsed;
  bool removed;
  CTimerEntry* next;  // towards older registrations
  CTimerEntry* prev;  // towards newer registrations
  std::uint32_t held = 0;  // ms of ticks before it is served again (HoldClientTimer)
  std::uint32_t owed = 0;  // calls it was due while held
};

// The service's hidden window. Its system timer wakes the thread only for a
// tick that serves a registration: while none falls due for several ticks it
// is set to fire once for all of them, and the ticks that serve nothing run
// together just before the one that does. A registration made in between
// first runs the quiet ticks that have passed, so every client sees the
// same ticks, in the same order, as with a timer that fires every 100 ms.
class CTimerWnd : public CWnd {
 public:
  static constexpr UINT_PTR kSystemTimerId = 801;
  static constexpr UINT kPeriodMs = 100;
  // The longest the timer waits, in ticks, also with nothing registered.
  static constexpr std::uint32_t kMostTicksPerWake = 100;

  ~CTimerWnd() override;
  using CWnd::Create;
  BOOL Create();
  // Runs the ticks that have passed since the last one run; none of them
  // serves a registration.
  void CatchUp();
  // Sets the timer for the registrations as they are now: it fires at the
  // first tick that serves one (the next tick inside a tick).
  void Rearm();
  UINT_PTR m_timerId = 0;

 protected:
  void OnTimer(UINT_PTR id) override;

 private:
  // Sets the system timer to fire `ticks` ticks after `start`.
  void Arm(DWORD start, std::uint32_t ticks);

  DWORD m_periodStart = 0;           // tick count at the last tick run
  std::uint32_t m_plannedTicks = 1;  // ticks that the next firing runs
};

// Registers an interval in milliseconds; returns the timer id (unique for the run).
std::uint32_t SetClientTimer(CTimerClient* client, std::uint32_t intervalMs);
// Marks the registration removed; unknown ids are ignored. Safe inside OnTimer.
void KillClientTimer(CTimerClient* client, std::uint32_t timerId);
// For a client whose thread wakes often for other reasons (a serial port
// whose input comes ten times a second): the registration's calls are held
// back and made when the client holds it again, as many as the ticks since
// gave it (so late by less than a tick), or by the tick that ends `ms` of
// ticks (the next tick counting a whole period: between ms - 100 and ms from
// now); the window's timer is set for that, so that while the client keeps
// holding it, the registration costs the thread no wake-ups of its own.
// Unknown ids are ignored.
void HoldClientTimer(std::uint32_t timerId, std::uint32_t ms);
// One tick: serves the registrations oldest first, each at most once.
void TickClientTimers(std::uint32_t elapsedMs);
// Dispatches every waiting message of the thread's queue; does not wait. A
// close request stops it and stays queued for the main loop.
void PumpPendingMessages();

// Number of registrations in the list, removed ones included (tests).
int ClientTimerEntryCount();
// Frees every registration and closes the service window (tests).
void ResetClientTimers();

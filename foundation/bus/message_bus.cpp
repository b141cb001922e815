/*
 * Keeps the listeners in a doubly linked list, newest at the head, and walks it for each send. A
 * constructor pushes its link on the front; a destructor unlinks it, or only nulls its listener
 * pointer while a send is running. The outermost send then frees those dead links. The list and
 * the depth counter are plain globals without locking, so all use belongs on one thread.
 */
#include "foundation/bus/message_bus.h"

struct CMessageBusListener::Link {
  CMessageBusListener* listener;  // null once the listener is destroyed
  Link* next;                     // towards older listeners
  Link* prev;                     // towards newer listeners
};

namespace {

CMessageBusListener::Link* g_head = nullptr;  // the newest listener's place
int g_sendDepth = 0;
bool g_haveDeadLinks = false;

using Link = CMessageBusListener::Link;

void Unlink(Link* link) {
  if (link->prev) link->prev->next = link->next;
  else g_head = link->next;
  if (link->next) link->next->prev = link->prev;
  delete link;
}

void SweepDeadLinks() {
  Link* l = g_head;
  while (l) {
    Link* next = l->next;
    if (!l->listener) Unlink(l);
    l = next;
  }
  g_haveDeadLinks = false;
}

}  // namespace

CMessageBusListener::CMessageBusListener() : m_link(new Link{this, g_head, nullptr}) {
  if (g_head) g_head->prev = m_link;
  g_head = m_link;
}

CMessageBusListener::~CMessageBusListener() {
  if (g_sendDepth > 0) {
    m_link->listener = nullptr;
    g_haveDeadLinks = true;
  } else {
    Unlink(m_link);
  }
}

bool CMessageBusListener::OnBusMessage(std::int32_t, std::int32_t, std::intptr_t) { return false; }

bool CMessageBus::Send(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (!g_head) return false;
  bool handled = false;
  ++g_sendDepth;
  for (CMessageBusListener::Link* l = g_head; l;) {
    CMessageBusListener::Link* next = l->next;
    if (l->listener && l->listener->OnBusMessage(message, code, data)) handled = true;
    l = next;
  }
  // A nested send must not sweep: the outer walk still holds pointers to links that the sweep
  // would free.
  if (--g_sendDepth == 0 && g_haveDeadLinks) SweepDeadLinks();
  return handled;
}

int CMessageBus::ListenerCount() {
  int n = 0;
  for (CMessageBusListener::Link* l = g_head; l; l = l->next)
    if (l->listener) ++n;
  return n;
}

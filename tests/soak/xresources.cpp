// soak-xresources PID: prints the X resources that the process PID holds on the server of
// DISPLAY, as "clients N resources M" followed by the count of each resource type, e.g.
// "clients 1 resources 5 PICTURE=2 PIXMAP=1 ...". A process holds one X client per display
// connection. The X-Resource extension does the counting; there is no client library for it
// here, so the three requests are built by hand. Exit status 1 when the server cannot tell.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Last: Xlibint.h defines min and max as macros.
#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>

namespace {

// The X client bases (resource_base) of every connection made by a local process pid.
bool ClientsOfPid(Display* dpy, int opcode, CARD32 pid, std::vector<CARD32>* bases) {
  LockDisplay(dpy);
  xXResQueryClientIdsReq* request;
  GetReq(XResQueryClientIds, request);
  request->reqType = opcode;
  request->XResReqType = X_XResQueryClientIds;
  request->length += sz_xXResClientIdSpec / 4;
  request->numSpecs = 1;
  // Client 0: every client. Data32 and _XRead32 carry 32-bit words in longs.
  long clientid[2] = {0, X_XResLocalClientPIDMask};
  Data32(dpy, clientid, sz_xXResClientIdSpec);
  xXResQueryClientIdsReply reply;
  bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse);
  if (ok) {
    std::vector<long> words(reply.length);
    if (!words.empty()) _XRead32(dpy, words.data(), reply.length * 4);
    // Each value: client, mask, length in bytes, then that many bytes (the pid).
    for (size_t at = 0; at + 3 <= words.size();) {
      const CARD32 client = words[at], mask = words[at + 1], length = words[at + 2];
      at += 3;
      if (mask == X_XResLocalClientPIDMask && length == 4 && at < words.size() && words[at] == pid)
        bases->push_back(client);
      at += length / 4;
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return ok;
}

// Adds the resource counts per type atom of the client whose resources start at base.
bool AddResources(Display* dpy, int opcode, CARD32 base, std::map<Atom, long>* counts) {
  LockDisplay(dpy);
  xXResQueryClientResourcesReq* request;
  GetReq(XResQueryClientResources, request);
  request->reqType = opcode;
  request->XResReqType = X_XResQueryClientResources;
  request->xid = base;
  xXResQueryClientResourcesReply reply;
  bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse);
  if (ok) {
    std::vector<long> words(reply.length);
    if (!words.empty()) _XRead32(dpy, words.data(), reply.length * 4);
    for (size_t at = 0; at + 1 < words.size(); at += 2) (*counts)[words[at]] += words[at + 1];
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soak-xresources PID\n");
    return 2;
  }
  const CARD32 pid = static_cast<CARD32>(std::strtoul(argv[1], nullptr, 10));
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "soak-xresources: unable to open display\n");
    return 1;
  }
  int opcode, event, error;
  if (!XQueryExtension(dpy, XRES_NAME, &opcode, &event, &error)) {
    std::fprintf(stderr, "soak-xresources: the X server has no X-Resource extension\n");
    XCloseDisplay(dpy);
    return 1;
  }
  std::vector<CARD32> bases;
  std::map<Atom, long> counts;
  bool ok = ClientsOfPid(dpy, opcode, pid, &bases);
  for (CARD32 base : bases) ok = ok && AddResources(dpy, opcode, base, &counts);
  if (!ok) {
    std::fprintf(stderr, "soak-xresources: the X-Resource requests failed\n");
    XCloseDisplay(dpy);
    return 1;
  }
  long total = 0;
  std::map<std::string, long> named;
  for (const auto& [atom, count] : counts) {
    total += count;
    char* name = XGetAtomName(dpy, atom);
    named[name != nullptr ? name : std::to_string(atom)] += count;
    if (name != nullptr) XFree(name);
  }
  std::printf("clients %zu resources %ld", bases.size(), total);
  for (const auto& [name, count] : named) std::printf(" %s=%ld", name.c_str(), count);
  std::printf("\n");
  XCloseDisplay(dpy);
  return 0;
}

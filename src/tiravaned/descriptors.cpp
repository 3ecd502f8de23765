/*
 * Weighs the clients setting against the process's descriptor limit, first raising the soft limit
 * and only then cutting the clients. It counts what is open at the time of the call, so
 * descriptors opened later must be covered by the reserve.
 */
#include "descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

constexpr size_t kMargin = 32;

// The descriptors open now, or 3 (the standard ones) when they cannot be listed.
size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 3;
  size_t count = 0;
  for (dirent* entry; (entry = readdir(dir)) != nullptr;)
    if (entry->d_name[0] != '.') count++;
  closedir(dir);
  // The listing's own descriptor is not one of ours.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

size_t ReservedDescriptors(size_t outputs, size_t extra) { return 2 * outputs + extra + kMargin; }

int ClientsThatFit(int clients, long long limit, size_t inuse, size_t reserved) {
  // Signed, as the room can be negative and then gives 1. With limit 100, 10 in use and 34
  // reserved, 56 of 64 clients fit. clients must be at least 1, or the clamp's bounds cross.
  const long long room = limit - static_cast<long long>(inuse + reserved);
  return static_cast<int>(std::clamp<long long>(room, 1, clients));
}

std::string FitClientsToDescriptorLimit(int& clients, size_t outputs, size_t extra) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "";
  const size_t inuse = OpenDescriptors(), reserved = ReservedDescriptors(outputs, extra);
  const rlim_t needed = clients + inuse + reserved;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    // If raising fails the old limit stands, and the clients are fitted to that.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return "";
  const int fit = ClientsThatFit(clients, static_cast<long long>(limit.rlim_cur), inuse, reserved);
  const std::string warning = "clients lowered from " + std::to_string(clients) + " to " +
                              std::to_string(fit) + ": the descriptor limit of " +
                              std::to_string(limit.rlim_cur) + " cannot hold more";
  clients = fit;
  return warning;
}

/*
 * Sets process-wide kernel state: whether memory may be dumped, the core size limit and SIGPIPE
 * handling.
 */
#include "os/hardening.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace korvane::os {

void DisableCoreDumps() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct rlimit none {
    0, 0
  };
  ::setrlimit(RLIMIT_CORE, &none);
}

void IgnoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace korvane::os

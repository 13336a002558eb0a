#include "pkg/errors/error.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace probex::errors::detail {

void ResultMisused(const char* what) noexcept {
  // Plain writes: this may run anywhere, even with the allocator's lock held.
  constexpr char kPrefix[] = "probex: ";
  (void)!::write(2, kPrefix, sizeof kPrefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  std::abort();
}

}  // namespace probex::errors::detail

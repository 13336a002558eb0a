#pragma once

// One running copy per user data folder: a second start asks the running copy to bring its window
// to the front, and ends. Two copies would share the saved login and upload the same phone twice.

#include <functional>
#include <string>

#include "os/fd.hpp"

namespace korvane::shell {

/// What claiming the folder came to.
struct InstanceClaim {
  enum class Outcome {
    First,       ///< this copy holds the lock
    HandedOver,  ///< another copy runs and has brought its window to the front
    Unanswered,  ///< another copy holds the lock but does not answer
    Unusable,    ///< the folder or its lock cannot be used
  };
  Outcome outcome = Outcome::Unusable;
  /// Why, for the last two.
  std::string error;
  /// When first: the lock, held while this copy runs, and the socket on which later starts
  /// wait for AnswerLaterStarts (invalid when it could not be made).
  os::Fd lock;
  os::Fd requests;
};

/// Takes the lock in `folder` (made, private, when missing), or hands over to the copy that
/// holds it. Call before any other start-up work. `answerWithin` bounds the wait for a running
/// copy that has not yet come to its window.
InstanceClaim ClaimInstance(const std::string& folder, int answerWithinMs = 60'000);

/// For the first copy, when `requests` turns readable: calls `present` and answers each start
/// waiting there. Never blocks.
void AnswerLaterStarts(int requests, const std::function<void()>& present);

}  // namespace korvane::shell

#pragma once

#include "concurrency/blocking_queue.hpp"

namespace probex::daemon {

/// The daemon's queues between threads: bounded, closable.
template <class T>
using Channel = korvane::concurrency::BlockingQueue<T>;

}  // namespace probex::daemon

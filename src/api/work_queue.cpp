#include "api/work_queue.h"

namespace orvel {

WorkQueue::Turn::~Turn() {
  if (queue_) queue_->leave();
}

std::optional<WorkQueue::Turn> WorkQueue::enter() {
  std::unique_lock<std::mutex> lock(mu_);
  // Tickets handed out and not yet served: the one running and those waiting.
  if (nextTicket_ - serving_ > maxWaiting_) return std::nullopt;
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Turn(this);
}

void WorkQueue::leave() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++serving_;
  }
  turn_.notify_all();
}

WorkQueue::Load WorkQueue::load() const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::uint64_t held = nextTicket_ - serving_;
  return Load{held > 0 ? 1u : 0u, held > 0 ? static_cast<std::size_t>(held - 1) : 0u};
}

WorkQueue& jobQueue() {
  static WorkQueue queue(kMaxQueuedJobs);
  return queue;
}

}  // namespace orvel

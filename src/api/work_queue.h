// Previews, writes and restores run one at a time, in the order they came. Each reads
// and rebuilds whole files (a preview of four 1 MB files holds many MB of text and
// diffs), so side by side they only multiply memory and make every one of them slow.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvel {

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t maxWaiting) : maxWaiting_(maxWaiting) {}

  // Holds the turn until it goes out of scope.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class WorkQueue;
    explicit Turn(WorkQueue* queue) : queue_(queue) {}
    WorkQueue* queue_;
  };

  // Waits for this job's turn; nullopt at once when maxWaiting jobs wait already.
  std::optional<Turn> enter();

  // Jobs running (0 or 1) and waiting now.
  struct Load {
    std::size_t running = 0;
    std::size_t waiting = 0;
  };
  Load load() const;

 private:
  void leave();

  const std::size_t maxWaiting_;
  mutable std::mutex mu_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

// The program's one queue for /api/preview, /api/apply and /api/restore.
WorkQueue& jobQueue();

inline constexpr std::size_t kMaxQueuedJobs = 32;
inline constexpr const char* kQueueFull = "排队的预览和写入太多，请等前面的完成后再试";

}  // namespace orvel

#include "ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace textconv {
namespace {

// Each wait has its own condition, so that a result wakes only the thread
// delivering it and a delivery only a worker waiting for room.
class OrderedResults {
 public:
  // At least 1 ahead: with 0 no item could be claimed before the first delivery, and both sides
  // would wait forever.
  OrderedResults(std::size_t count, std::size_t ahead)
      : results_(count), ahead_(std::max<std::size_t>(ahead, 1)) {}

  // The next item to work on, or nothing when all are taken or the run
  // stopped.
  std::optional<std::size_t> Claim() {
    std::unique_lock lock(mutex_);
    // With ahead_ 2 and nothing delivered, items 0 and 1 can be claimed; item 2 waits until item 0
    // is delivered.
    room_.wait(lock, [&] {
      return stopped_ || next_ == results_.size() ||
             next_ < delivered_ + ahead_;
    });
    if (stopped_ || next_ == results_.size()) return std::nullopt;
    return next_++;
  }

  void Put(std::size_t i, FileOutcome outcome) {
    const std::lock_guard lock(mutex_);
    results_[i] = std::move(outcome);
    if (i == delivering_) ready_.notify_one();
  }

  FileOutcome Take(std::size_t i) {
    std::unique_lock lock(mutex_);
    // Set under the lock before waiting, so Put knows which result to signal; one stored earlier
    // satisfies the wait at once.
    delivering_ = i;
    ready_.wait(lock, [&] { return results_[i].has_value(); });
    FileOutcome outcome = std::move(*results_[i]);
    results_[i].reset();
    return outcome;
  }

  void Delivered(std::size_t i) {
    const std::lock_guard lock(mutex_);
    delivered_ = i + 1;
    // One delivery makes room for one item, so one worker is enough to wake.
    room_.notify_one();
  }

  void Stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // Wakes all, including workers still waiting after another took the last item.
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::vector<std::optional<FileOutcome>> results_;
  std::size_t ahead_;
  std::size_t next_ = 0;
  std::size_t delivered_ = 0;
  std::size_t delivering_ = 0;
  bool stopped_ = false;
};

// Stops and joins the workers however the delivery ends.
struct Workers {
  OrderedResults& results;
  std::vector<std::thread> threads;
  ~Workers() {
    results.Stop();
    for (std::thread& thread : threads) thread.join();
  }
};

}  // namespace

void RunInOrder(std::size_t count, unsigned threads, std::size_t ahead,
                const std::function<FileOutcome(std::size_t)>& work,
                const std::function<void(std::size_t, FileOutcome&)>& deliver) {
  OrderedResults results(count, ahead);
  Workers workers{results, {}};
  const std::size_t wanted =
      std::min<std::size_t>(std::max(threads, 1u), count);
  try {
    for (std::size_t k = 0; k < wanted; ++k) {
      workers.threads.emplace_back([&] {
        while (const auto i = results.Claim()) results.Put(*i, work(*i));
      });
    }
  } catch (const std::system_error&) {
    // No more threads (ulimit -u): the ones started are enough.
  }
  if (workers.threads.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      FileOutcome outcome = work(i);
      deliver(i, outcome);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    FileOutcome outcome = results.Take(i);
    deliver(i, outcome);
    results.Delivered(i);
  }
}

}  // namespace textconv

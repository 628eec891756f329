// Two threads, one handing batches of records to the other, in order: the
// hand-over under the readers' two stages (read_pipeline.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orthograft {

// Records handed over at a time; large enough that locking is rare.
inline constexpr size_t kPipelineBatch = 8192;

// Thrown inside the producer to stop it when the consumer has failed.
struct PipelineAbandoned {};

// Calls produce(hand_over) on a second thread; every batch it passes to
// hand_over(std::vector<Record>&) reaches consume(const std::vector<Record>&)
// on the calling thread, in the order handed over. hand_over leaves the batch
// empty for reuse. produce must touch nothing that consume changes. Without a
// second thread the stages run one after the other, with the same result.
template <typename Record, typename Produce, typename Consume>
void RunPipeline(Produce&& produce, Consume&& consume) {
  constexpr size_t kMaxWaiting = 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<Record>> waiting;
  std::vector<std::vector<Record>> spare;
  bool finished = false;
  bool abandoned = false;  // the consumer failed: the producer stops at its next hand-over
  bool threaded = true;
  std::exception_ptr produce_failure;

  auto hand_over = [&](std::vector<Record>& batch) {
    if (!threaded) {
      consume(batch);
      batch.clear();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < kMaxWaiting || abandoned; });
    if (abandoned) throw PipelineAbandoned{};
    waiting.push_back(std::move(batch));
    batch.clear();
    if (!spare.empty()) {
      batch = std::move(spare.back());
      spare.pop_back();
    }
    changed.notify_all();
  };

  std::thread producer;
  try {
    producer = std::thread([&] {
      // An exception (out of memory) must reach the calling thread, not end
      // the process from this one.
      try {
        produce(hand_over);
      } catch (const PipelineAbandoned&) {
      } catch (...) {
        produce_failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      changed.notify_all();
    });
  } catch (const std::system_error&) {
    threaded = false;
    produce(hand_over);
    return;
  }
  try {
    for (;;) {
      std::vector<Record> batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !waiting.empty() || finished; });
        if (waiting.empty()) break;
        batch = std::move(waiting.front());
        waiting.pop_front();
        changed.notify_all();
      }
      consume(batch);
      batch.clear();
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(batch));
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      abandoned = true;
      changed.notify_all();
    }
    producer.join();
    throw;
  }
  producer.join();
  if (produce_failure) std::rethrow_exception(produce_failure);
}

}  // namespace orthograft

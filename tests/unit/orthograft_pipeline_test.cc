#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "pipeline.h"

using namespace orthograft;

namespace {

using HandOver = std::function<void(std::vector<int>&)>;

// Hands over `batches` batches of 100 numbers counting up from 0.
void Produce(const HandOver& hand_over, int batches) {
  std::vector<int> batch;
  for (int b = 0; b < batches; ++b) {
    for (int k = 0; k < 100; ++k) batch.push_back(b * 100 + k);
    hand_over(batch);
  }
}

TEST(Pipeline, EveryRecordArrivesInOrder) {
  std::vector<int> seen;
  RunPipeline<int>([](const HandOver& hand_over) { Produce(hand_over, 50); },
                   [&](const std::vector<int>& batch) { seen.insert(seen.end(), batch.begin(), batch.end()); });
  ASSERT_EQ(seen.size(), 5000u);
  for (int k = 0; k < 5000; ++k) ASSERT_EQ(seen[k], k);
}

// Out of memory on either thread reaches the caller as the exception it is,
// after both threads have stopped, instead of ending the process.
TEST(Pipeline, AFailureOnEitherSideReachesTheCaller) {
  int consumed = 0;
  EXPECT_THROW(RunPipeline<int>(
                   [](const HandOver& hand_over) {
                     Produce(hand_over, 3);
                     throw std::bad_alloc();
                   },
                   [&](const std::vector<int>& batch) { consumed += static_cast<int>(batch.size()); }),
               std::bad_alloc);
  EXPECT_EQ(consumed, 300);  // what was handed over before the failure is used

  int produced = 0;
  EXPECT_THROW(RunPipeline<int>(
                   [&](const HandOver& hand_over) {
                     // Would run for ever if the failure did not stop it.
                     for (std::vector<int> batch;; ++produced) {
                       batch.push_back(produced);
                       hand_over(batch);
                     }
                   },
                   [](const std::vector<int>& batch) {
                     if (batch[0] == 10) throw std::runtime_error("consumer failed");
                   }),
               std::runtime_error);
  EXPECT_GE(produced, 10);
}

}  // namespace

// Runs a computation alone, then on several threads at once, and expects
// every thread to give what the lone run gave: shared state between them
// (generators, scratch, caches) shows up as a difference or a sanitizer report.
#ifndef OLM_TESTS_SUPPORT_SAME_ON_THREADS_H
#define OLM_TESTS_SUPPORT_SAME_ON_THREADS_H

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace olm::testing {

template <class Result, class Run>
void expect_same_on_threads(const Run& run, int threads = 8) {
  Result alone{};
  std::thread([&] { run(alone); }).join();
  std::vector<Result> results(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (Result& r : results) pool.emplace_back([&run, &r] { run(r); });
  for (std::thread& t : pool) t.join();
  for (size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], alone) << "thread " << t;
}

}  // namespace olm::testing

#endif

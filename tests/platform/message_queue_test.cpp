#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace olm::platform {
namespace {

// Counts how often it ran and how often it was destroyed.
struct Tally {
  std::atomic<int> ran{0}, destroyed{0};
};
class CountingJob final : public Job {
 public:
  explicit CountingJob(Tally& t) : t_(t) {}
  ~CountingJob() override { ++t_.destroyed; }
  void invoke() override { ++t_.ran; }

 private:
  Tally& t_;
};

TEST(MessageQueue, PostedJobsRunInOrderThenQuitEndsRun) {
  MessageQueue q;
  MessageQueue::bind_current(&q);
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) q.post(make_job([&order, i] { order.push_back(i); }));
  q.quit();
  q.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(q.empty());
  MessageQueue::bind_current(nullptr);
}

TEST(MessageQueue, QuitEndsOnlyTheInnermostLoop) {
  MessageQueue q;
  MessageQueue::bind_current(&q);
  int outer_after = 0;
  q.post(make_job([&] {
    q.quit();
    q.run();  // nested loop takes the quit
    ++outer_after;
    q.quit();
  }));
  q.run();
  EXPECT_EQ(outer_after, 1);
  MessageQueue::bind_current(nullptr);
}

TEST(MessageQueue, SendRunsOnOwnerAndWaits) {
  MessageQueue q;
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    MessageQueue::bind_current(&q);
    while (!stop) q.step(true, 10);
  });
  std::thread::id ran_on;
  EXPECT_TRUE(q.send(make_job([&] { ran_on = std::this_thread::get_id(); }), -1));
  EXPECT_EQ(ran_on, owner.get_id());
  stop = true;
  owner.join();
}

TEST(MessageQueue, TimedOutSendStillRunsOrDestroysTheJobOnce) {
  Tally t;
  {
    MessageQueue q;  // nobody dispatches it
    EXPECT_FALSE(q.send(std::make_unique<CountingJob>(t), 20));
    EXPECT_EQ(t.destroyed, 0);  // the message owns it now
  }
  EXPECT_EQ(t.ran, 0);
  EXPECT_EQ(t.destroyed, 1);

  Tally late;
  MessageQueue q;
  EXPECT_FALSE(q.send(std::make_unique<CountingJob>(late), 10));
  MessageQueue::bind_current(&q);
  EXPECT_EQ(q.step(false), MessageQueue::Step::dispatched);
  MessageQueue::bind_current(nullptr);
  EXPECT_EQ(late.ran, 1);
  EXPECT_EQ(late.destroyed, 1);
}

TEST(MessageQueue, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  MessageQueue a, b;
  std::atomic<int> done{0};
  auto body = [&](MessageQueue& own, MessageQueue& other) {
    MessageQueue::bind_current(&own);
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(other.send(make_job([&] { ++done; }), 5000));
    // Keep serving the other side until it finished too.
    while (done < 400) own.step(true, 5);
    MessageQueue::bind_current(nullptr);
  };
  std::thread ta(body, std::ref(a), std::ref(b));
  std::thread tb(body, std::ref(b), std::ref(a));
  ta.join();
  tb.join();
  EXPECT_EQ(done, 400);
}

TEST(MessageQueue, PumpUntilEventDispatchesAndSwallowsQuit) {
  MessageQueue q;
  MessageQueue::bind_current(&q);
  AutoResetEvent ev;
  int ran = 0;
  q.quit();
  q.post(make_job([&] { ++ran; }));
  // The event comes once the pump has run the job and taken the quit, which
  // it does only when no job waits: no clock decides the order.
  std::thread setter([&] {
    while (!q.empty()) std::this_thread::yield();
    ev.set();
  });
  EXPECT_TRUE(q.pump_until(ev));
  setter.join();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(q.empty());  // the quit was taken without ending anything
  EXPECT_FALSE(q.pump_until(ev, 10));
  MessageQueue::bind_current(nullptr);
}

// A queue whose owner sleeps in another loop is woken by the hook: once for
// each post, send and quit from any thread, and never after it is cleared.
TEST(MessageQueue, TheArrivalHookWakesTheOwnerForEveryMessage) {
  MessageQueue q;
  std::atomic<int> woken{0};
  q.set_arrival_hook([&] { ++woken; });
  std::thread other([&] {
    q.post(make_job([] {}));
    q.quit();
    EXPECT_TRUE(q.send(make_job([] {}), -1));
  });
  // The owner serves only when woken, as an event loop would.
  int served = 0;
  while (served < 3) {
    if (woken.load() > served) {
      while (q.step(false) != MessageQueue::Step::idle) ++served;
    }
    std::this_thread::yield();
  }
  other.join();
  EXPECT_EQ(woken.load(), 3);
  q.set_arrival_hook(nullptr);
  q.post(make_job([] {}));
  EXPECT_EQ(woken.load(), 3);
}

TEST(AutoResetEvent, OneSetReleasesOneWait) {
  AutoResetEvent ev;
  EXPECT_FALSE(ev.wait(1));
  ev.set();
  EXPECT_TRUE(ev.wait(0));
  EXPECT_FALSE(ev.try_wait());
}

}  // namespace
}  // namespace olm::platform

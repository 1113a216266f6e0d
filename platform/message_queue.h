// Per-thread message queues carrying jobs between threads.
//
// A thread that receives work owns one MessageQueue and dispatches it: the
// window's event loop, the script thread's waits and script message loops, or
// the batch runner's own loop. Jobs are owned objects: a posted or sent job is
// run or destroyed exactly once, also when a send times out. A thread waiting
// in send() keeps running the jobs sent to its own queue, so two threads that
// send to each other cannot deadlock. quit() ends the innermost dispatch loop
// of the owning thread; it is taken only once no job is waiting.
#ifndef OLM_PLATFORM_MESSAGE_QUEUE_H
#define OLM_PLATFORM_MESSAGE_QUEUE_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace olm::platform {

class Job {
 public:
  virtual ~Job() = default;
  virtual void invoke() = 0;
};

template <class F>
class FunctionJob final : public Job {
 public:
  explicit FunctionJob(F f) : f_(std::move(f)) {}
  void invoke() override { f_(); }

 private:
  F f_;
};

template <class F>
std::unique_ptr<Job> make_job(F&& f) {
  return std::make_unique<FunctionJob<std::decay_t<F>>>(std::forward<F>(f));
}

class MessageQueue;

// Auto-reset event: set() wakes one wait; a queue pumping for the event
// (MessageQueue::pump_until) wakes too.
class AutoResetEvent {
 public:
  void set();
  void reset();
  // Waits until set (timeout_ms < 0: forever); true when it was set.
  bool wait(int timeout_ms = -1);
  bool try_wait();

 private:
  friend class MessageQueue;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> signalled_{false};
  std::atomic<MessageQueue*> watcher_{nullptr};
};

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();  // destroys the jobs still waiting
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The queue of the calling thread (null when it has none).
  static MessageQueue* current();
  // Makes this queue the calling thread's queue (null unbinds).
  static void bind_current(MessageQueue* queue);

  // Queues a job; never blocks.
  void post(std::unique_ptr<Job> job);
  // Runs the job on the owning thread and waits for it at most timeout_ms
  // (< 0: forever). True when it ran in time. Sending to the calling thread's
  // own queue runs the job at once.
  bool send(std::unique_ptr<Job> job, int timeout_ms);
  // Asks the innermost dispatch loop of the owning thread to end.
  void quit();

  // Owner side.
  enum class Step { dispatched, quit, idle };
  // Takes one message: runs a job, or consumes a quit. With wait, blocks up to
  // timeout_ms (< 0: forever) for one.
  Step step(bool wait, int timeout_ms = -1);
  // Dispatches until a quit is taken.
  void run();
  // Dispatches until the event is set (true). A quit taken here has no effect.
  bool pump_until(AutoResetEvent& event, int timeout_ms = -1);
  // Called on the posting thread whenever a job or a quit arrives, so that
  // an owner whose thread sleeps in another event loop (the window's) can
  // be woken to dispatch. Replacing or clearing the hook waits for calls in
  // progress, so the old hook is never called afterwards.
  void set_arrival_hook(std::function<void()> hook);

  // Drops every waiting job and quit without running them.
  void clear();
  bool empty() const;
  // True while the owner waits in step() for a message with no time limit
  // and none is there: a message loop with nothing to do.
  bool idle_in_loop() const { return idle_in_loop_.load(); }

 private:
  struct SendState;
  struct Message {
    std::unique_ptr<Job> job;
    std::shared_ptr<SendState> reply;  // set for sent jobs
  };
  bool take(Message& out, bool& quit);  // caller holds mutex_
  void dispatch(Message& msg);
  void wake();
  void arrived();
  friend class AutoResetEvent;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> sent_;
  std::deque<Message> posted_;
  int quits_ = 0;
  std::atomic<bool> idle_in_loop_{false};  // written under mutex_
  std::mutex hook_mutex_;                  // held while the hook runs
  std::function<void()> arrival_hook_;     // under hook_mutex_
};

}  // namespace olm::platform

#endif

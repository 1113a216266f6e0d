// Message queues and auto-reset events.
#include "platform/message_queue.h"

#include <chrono>

namespace olm::platform {
namespace {
thread_local MessageQueue* t_current = nullptr;

using Clock = std::chrono::steady_clock;
// The deadline is fixed once per call, so wake-ups in between do not stretch the wait: woken 30 ms
// into a 100 ms timeout, the caller sleeps at most 70 ms more. Negative timeouts take the untimed
// wait and never use this value.
Clock::time_point deadline_after(int timeout_ms) {
  return timeout_ms < 0 ? Clock::time_point::max()
                        : Clock::now() + std::chrono::milliseconds(timeout_ms);
}
}  // namespace

// The sender's side of a sent job. The receiver sets done and wakes the
// sender's own queue (it may be dispatching jobs sent to itself meanwhile);
// a sender that gave up clears waiter first so that no dangling queue is woken.
struct MessageQueue::SendState {
  std::mutex mutex;
  std::condition_variable cv;
  MessageQueue* waiter = nullptr;
  std::atomic<bool> done{false};
  // Separate from done: a job dropped by clear() finishes with ran still false, and send() then
  // returns false.
  std::atomic<bool> ran{false};

  void finish() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    if (waiter)
      waiter->wake();
    else
      cv.notify_all();
  }
};

// ---- AutoResetEvent

void AutoResetEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
  if (MessageQueue* q = watcher_.load()) q->wake();
}

void AutoResetEvent::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::try_wait() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_.exchange(false);
}

bool AutoResetEvent::wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto until = deadline_after(timeout_ms);
  while (!signalled_) {
    if (timeout_ms < 0)
      cv_.wait(lock);
    else if (cv_.wait_until(lock, until) == std::cv_status::timeout && !signalled_)
      return false;
  }
  signalled_ = false;
  return true;
}

// ---- MessageQueue

MessageQueue::MessageQueue() = default;

MessageQueue::~MessageQueue() {
  if (t_current == this) t_current = nullptr;
  clear();
}

MessageQueue* MessageQueue::current() { return t_current; }
void MessageQueue::bind_current(MessageQueue* queue) { t_current = queue; }

void MessageQueue::wake() {
  // done and signalled_ change without this mutex, so taking it here makes sure that a thread that
  // has just found them false under it is already asleep when the notification goes out.
  std::lock_guard<std::mutex> lock(mutex_);
  cv_.notify_all();
}

void MessageQueue::set_arrival_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  arrival_hook_ = std::move(hook);
}

// Runs after mutex_ is released, so the hook may look at the queue. It must not post to this queue
// or set a hook, as hook_mutex_ is held and not recursive.
void MessageQueue::arrived() {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  if (arrival_hook_) arrival_hook_();
}

void MessageQueue::post(std::unique_ptr<Job> job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(Message{std::move(job), nullptr});
  }
  cv_.notify_all();
  arrived();
}

void MessageQueue::quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted, not flagged: two calls end two loops.
    ++quits_;
  }
  cv_.notify_all();
  arrived();
}

bool MessageQueue::send(std::unique_ptr<Job> job, int timeout_ms) {
  if (!job) return false;
  if (t_current == this) {
    job->invoke();
    return true;
  }
  auto state = std::make_shared<SendState>();
  MessageQueue* own = t_current;
  state->waiter = own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both sides share the state, so a receiver that reaches the job after the sender timed out
    // still has a valid one to finish. The job stays queued and runs then.
    sent_.push_back(Message{std::move(job), state});
  }
  cv_.notify_all();
  arrived();

  const auto until = deadline_after(timeout_ms);
  if (!own) {
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
      if (timeout_ms < 0)
        state->cv.wait(lock);
      else if (state->cv.wait_until(lock, until) == std::cv_status::timeout)
        return state->ran;
    }
    return state->ran;
  }
  // Keep serving jobs sent to this thread while waiting.
  std::unique_lock<std::mutex> lock(own->mutex_);
  // Only sent jobs are served here; posted ones and quits stay for the normal loops. The deadline
  // is looked at only when no sent job waits, so a long job can hold send() past its timeout.
  while (!state->done) {
    if (!own->sent_.empty()) {
      Message msg = std::move(own->sent_.front());
      own->sent_.pop_front();
      lock.unlock();
      own->dispatch(msg);
      lock.lock();
      continue;
    }
    if (timeout_ms < 0) {
      own->cv_.wait(lock);
    } else if (own->cv_.wait_until(lock, until) == std::cv_status::timeout) {
      if (state->done) break;
      // finish() locks the state first and the waiter's queue second, so locking the state with
      // the own queue still held could deadlock.
      lock.unlock();
      std::lock_guard<std::mutex> guard(state->mutex);
      state->waiter = nullptr;
      return state->ran;
    }
  }
  return state->ran;
}

// After a post of A, a quit and a send of B, three calls yield B, A and then the quit.
bool MessageQueue::take(Message& out, bool& quit) {
  quit = false;
  if (!sent_.empty()) {
    out = std::move(sent_.front());
    sent_.pop_front();
    return true;
  }
  if (!posted_.empty()) {
    out = std::move(posted_.front());
    posted_.pop_front();
    return true;
  }
  if (quits_ > 0) {
    --quits_;
    quit = true;
    return true;
  }
  return false;
}

void MessageQueue::dispatch(Message& msg) {
  msg.job->invoke();
  // The job dies before the sender is released, so whatever it captured is gone by the time a
  // waiting send() sees done.
  msg.job.reset();
  if (msg.reply) {
    msg.reply->ran = true;
    msg.reply->finish();
  }
}

MessageQueue::Step MessageQueue::step(bool wait, int timeout_ms) {
  Message msg;
  bool quit = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = deadline_after(timeout_ms);
    while (!take(msg, quit)) {
      if (!wait) return Step::idle;
      if (timeout_ms < 0) {
        idle_in_loop_ = true;
        cv_.wait(lock);
        idle_in_loop_ = false;
      } else if (cv_.wait_until(lock, until) == std::cv_status::timeout) {
        if (!take(msg, quit)) return Step::idle;
        break;
      }
    }
  }
  if (quit) return Step::quit;
  dispatch(msg);
  return Step::dispatched;
}

void MessageQueue::run() {
  while (step(true) != Step::quit) {
  }
}

bool MessageQueue::pump_until(AutoResetEvent& event, int timeout_ms) {
  // Registered before the first try_wait(), so a set() from here on wakes this queue. The event
  // has room for one watcher, so only one queue may pump for it at a time.
  event.watcher_.store(this);
  const auto until = deadline_after(timeout_ms);
  bool result = false;
  for (;;) {
    if (event.try_wait()) {
      result = true;
      break;
    }
    Message msg;
    bool quit = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!take(msg, quit)) {
        // The event may have been set, and its wake() spent, after the try_wait() above; sleeping
        // now would miss it.
        if (event.signalled_) continue;
        if (timeout_ms < 0) {
          cv_.wait(lock);
        } else if (cv_.wait_until(lock, until) == std::cv_status::timeout) {
          lock.unlock();
          result = event.try_wait();
          break;
        }
        continue;
      }
    }
    if (!quit) dispatch(msg);  // a quit taken here ends nothing
  }
  event.watcher_.store(nullptr);
  return result;
}

void MessageQueue::clear() {
  // Swapped out so that the jobs' destructors run without mutex_ and may use the queue again.
  std::deque<Message> sent, posted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sent.swap(sent_);
    posted.swap(posted_);
    quits_ = 0;
  }
  // Senders waiting for dropped jobs are released; the jobs die here.
  for (Message& m : sent) {
    m.job.reset();
    if (m.reply) m.reply->finish();
  }
}

bool MessageQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_.empty() && posted_.empty() && quits_ == 0;
}

}  // namespace olm::platform

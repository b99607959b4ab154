#include "tools/output_queue.h"

#include <deque>
#include <mutex>  // std::lock_guard (the Windows build has it too)

#include "tools/console.h"
#include "tools/threads.h"

namespace zelvik {

namespace {

class QueuedOutput : public Output {
  public:
    QueuedOutput(std::unique_ptr<Output> output, const char *name, size_t limit)
        : output_(std::move(output)), name_(name), limit_(limit), thread_(this) {}
    ~QueuedOutput() override { End(); }

    bool Take(const WatchEvent &event) override {
        if (!thread_.Started()) {
            return output_->Take(event);  // no thread to be had: in turn, as it comes
        }
        std::lock_guard<Lock> hold(lock_);
        if (queue_.size() >= limit_) {
            if (!full_said_) {
                Say(std::string("preadcard-read: ") + name_ +
                    ": too many events waiting; dropping the newest");
                full_said_ = true;
            }
            return true;
        }
        full_said_ = false;
        queue_.push_back(event);
        changed_.Notify();
        return true;
    }

    void End() override {
        if (ended_) {
            return;
        }
        ended_ = true;
        {
            std::lock_guard<Lock> hold(lock_);
            ending_ = true;
            changed_.Notify();
        }
        thread_.Join();
        output_->End();
    }

    // The thread: takes the events in order until End and the queue empty.
    void Run() {
        for (;;) {
            WatchEvent event;
            {
                std::lock_guard<Lock> hold(lock_);
                while (queue_.empty() && !ending_) {
                    changed_.Wait(&lock_);
                }
                if (queue_.empty()) {
                    return;
                }
                event = std::move(queue_.front());
                queue_.pop_front();
            }
            output_->Take(event);
        }
    }

  private:
    std::unique_ptr<Output> output_;
    const char *name_;
    const size_t limit_;
    Lock lock_;
    Signal changed_;
    std::deque<WatchEvent> queue_;
    bool ending_ = false;  // under lock_: End came
    bool ended_ = false;   // End's own: it ran
    bool full_said_ = false;
    Thread thread_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<Output> Queued(std::unique_ptr<Output> output, const char *name, size_t limit) {
    return std::make_unique<QueuedOutput>(std::move(output), name, limit);
}

}  // namespace zelvik

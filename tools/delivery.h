// What the roads that take events off the desk (the broker, an HTTP
// server) share: when to try again, and what standard error is told of an
// outage: once when the road goes, with why, and once when it is back.
#ifndef ZELVIK_TOOLS_DELIVERY_H
#define ZELVIK_TOOLS_DELIVERY_H

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "tools/console.h"

namespace zelvik {

// 1 s after a failure, doubling up to 60 s; from 1 s again once through.
// Each wait is drawn from half its step to all of it, so that the desks of
// a site that lost its broker together do not all come back in the same
// second.
class Backoff {
  public:
    Backoff() : random_(std::random_device{}()) {}
    std::chrono::milliseconds Next() {
        const std::chrono::milliseconds step = step_;
        step_ = std::min(step_ * 2, kMost);
        std::uniform_int_distribution<long long> share(step.count() / 2, step.count());
        return std::chrono::milliseconds(share(random_));
    }
    void Reset() { step_ = kFirst; }
    // The step that the next wait is drawn from.
    std::chrono::milliseconds Step() const { return step_; }

    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kMost{60000};

  private:
    std::chrono::milliseconds step_ = kFirst;
    std::minstd_rand random_;
};

class Outage {
  public:
    // `road` begins each line: "--publish: the broker mqtt://host:1883".
    explicit Outage(std::string road) : road_(std::move(road)) {}
    // The road cannot take events, for `why`: said once an outage, with
    // its first reason. The tries that follow may fail for other words
    // (a broker that restarts refuses, then is half up), which would be
    // noise, not news.
    void Away(const std::string &why) {
        if (!away_) {
            Say("preadcard-read: " + road_ + " is away (" + why +
                "); its events are kept and sent when it is back");
            away_ = true;
        }
    }
    void Back() {
        if (away_) {
            Say("preadcard-read: " + road_ + " is back");
            away_ = false;
        }
    }

  private:
    const std::string road_;
    bool away_ = false;  // said, until it is back
};

}  // namespace zelvik

#endif

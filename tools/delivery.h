// What the roads that take events off the desk (the broker, an HTTP
// server) share: when to try again, and what standard error is told of an
// outage: once when the road goes, again only when the reason changes,
// and once when it is back.
#ifndef ZELVIK_TOOLS_DELIVERY_H
#define ZELVIK_TOOLS_DELIVERY_H

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "tools/console.h"

namespace zelvik {

// 1 s after a failure, doubling up to 60 s; from 1 s again once through.
class Backoff {
  public:
    std::chrono::milliseconds Next() {
        const std::chrono::milliseconds wait = wait_;
        wait_ = std::min(wait_ * 2, std::chrono::milliseconds(60000));
        return wait;
    }
    void Reset() { wait_ = std::chrono::milliseconds(1000); }

  private:
    std::chrono::milliseconds wait_{1000};
};

class Outage {
  public:
    // `road` begins each line: "--publish: the broker mqtt://host:1883".
    explicit Outage(std::string road) : road_(std::move(road)) {}
    // The road cannot take events, for `why`.
    void Away(const std::string &why) {
        if (why != why_) {
            Say("preadcard-read: " + road_ + " is away (" + why +
                "); its events are kept and sent when it is back");
            why_ = why;
        }
    }
    void Back() {
        if (!why_.empty()) {
            Say("preadcard-read: " + road_ + " is back");
            why_.clear();
        }
    }

  private:
    const std::string road_;
    std::string why_;  // said last, until it is back
};

}  // namespace zelvik

#endif

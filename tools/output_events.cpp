// --events: every event as a JSON line on standard output (with --quiet,
// every event but the cards).
#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/output.h"

namespace zelvik {

namespace {

class EventLines : public Output {
  public:
    explicit EventLines(bool cards) : cards_(cards) {}

    bool Take(const WatchEvent &event) override {
        if (event.kind == WatchEvent::kCard && !cards_) {
            return true;
        }
        return Write(EventJson(event));
    }

  private:
    const bool cards_;
};

class EventLinesSetupImpl : public OutputSetup {
  public:
    explicit EventLinesSetupImpl(const Common &common) : common_(common) {}
    std::unique_ptr<Output> Make(int *) override {
        return common_.events ? std::make_unique<EventLines>(!common_.quiet) : nullptr;
    }

  private:
    const Common &common_;
};

}  // namespace

std::unique_ptr<OutputSetup> EventLinesSetup(CLI::App *, const Common &common) {
    return std::make_unique<EventLinesSetupImpl>(common);
}

}  // namespace zelvik

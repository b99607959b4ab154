// The records on standard output: one for each card laid down, as text,
// CSV (its header before the first) or JSON lines; none with --quiet or
// --events.
#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/output.h"

namespace zelvik {

namespace {

class Records : public Output {
  public:
    Records(RecordFormat format, bool header) : format_(format), header_(header) {}

    bool Take(const WatchEvent &event) override {
        if (event.kind != WatchEvent::kCard) {
            return true;
        }
        if (header_ && !Write(RecordHeader(format_))) {
            return false;
        }
        header_ = false;
        return Write(FormatRecord(format_, RecordOf(event.info, event.port, event.time)));
    }

  private:
    const RecordFormat format_;
    bool header_;  // still to be written, before the first record
};

class RecordsSetupImpl : public OutputSetup {
  public:
    explicit RecordsSetupImpl(const Common &common) : common_(common) {}
    std::unique_ptr<Output> Make(int *) override {
        if (common_.quiet || common_.events) {
            return nullptr;
        }
        return std::make_unique<Records>(common_.format, common_.header);
    }

  private:
    const Common &common_;
};

}  // namespace

std::unique_ptr<OutputSetup> RecordsSetup(CLI::App *, const Common &common) {
    return std::make_unique<RecordsSetupImpl>(common);
}

}  // namespace zelvik

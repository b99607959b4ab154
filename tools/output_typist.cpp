// --type FIELD: each card's number typed where the keyboard focus is, as a
// keyboard wedge reader would, on a thread of its own (typing takes as
// long as the keys and --type-delay take). What stops it is said once on
// standard error each time it changes, never silently.
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>

#include <CLI/CLI.hpp>

#include "tools/console.h"
#include "tools/output.h"
#include "tools/output_queue.h"
#include "tools/plain_number.h"
#include "tools/status.h"
#include "tools/typist.h"

namespace zelvik {

namespace {

class Typing : public Output {
  public:
    Typing(std::unique_ptr<Typist> typist, std::string field, EndKey end,
           std::chrono::milliseconds delay)
        : typist_(std::move(typist)), field_(std::move(field)), end_(end), delay_(delay) {}

    bool Take(const WatchEvent &event) override {
        std::string text, why;
        if (event.kind != WatchEvent::kCard ||
            !NumberField(field_, event.info.card_number, &text)) {
            return true;
        }
        if (typist_->Type(text, end_, delay_, &why)) {
            problem_.clear();
        } else if (why != problem_) {
            problem_ = why;
            Say("preadcard-read: --type: " + text + " was not typed: " + why);
        }
        return true;
    }

  private:
    std::unique_ptr<Typist> typist_;
    const std::string field_;
    const EndKey end_;
    const std::chrono::milliseconds delay_;
    std::string problem_;  // the failure said last, until a number is typed
};

class TypistSetupImpl : public OutputSetup {
  public:
    TypistSetupImpl(CLI::App *app, const Common &common) {
        std::string fields;
        for (const char *field : kNumberFields) {
            fields += (fields.empty() ? "" : ", ") + std::string(field);
        }
        type_ = app->add_option("--type", field_,
                                "with --watch: type this form of each card's number where the "
                                "keyboard focus is, then --type-end; FIELD is one of " +
                                    fields)
                    ->type_name("FIELD")
                    ->check(CLI::IsMember(
                        std::vector<std::string>(kNumberFields.begin(), kNumberFields.end())))
                    ->needs(common.watch);
        app->add_option("--type-end", end_,
                        "the key after the number: enter (the default), tab "
                        "or none")
            ->type_name("KEY")
            ->check(CLI::IsMember({"enter", "tab", "none"}))
            ->needs(type_);
        delay_option_ = app->add_option("--type-delay", delay_,
                                        "milliseconds between keys, 0 (the default) to 1000, for "
                                        "slow programs")
                            ->type_name("MS")
                            ->needs(type_);
    }

    std::string Check() override {
        asked_ = type_->count() > 0;  // the command line is gone by Make
        if (delay_option_->count() == 0) {
            return "";
        }
        const std::optional<double> delay = ParsePlainDecimal(delay_, 1000);
        if (!delay || *delay != std::floor(*delay)) {
            return "--type-delay: MS is a whole number from 0 to 1000, not \"" + delay_ + "\"";
        }
        delay_ms_ = std::chrono::milliseconds(static_cast<int>(*delay));
        return "";
    }

    std::unique_ptr<Output> Make(int *status) override {
        if (!asked_) {
            return nullptr;
        }
        std::string why, note;
        std::unique_ptr<Typist> typist = MakeTypist(&why, &note);
        if (!typist) {
            Say("preadcard-read: --type: nothing can be typed: " + why);
            *status = kTypingFailed;
            return nullptr;
        }
        if (!note.empty()) {
            Say("preadcard-read: --type: " + note);
        }
        const EndKey end = end_ == "tab"    ? EndKey::kTab
                           : end_ == "none" ? EndKey::kNone
                                            : EndKey::kEnter;
        return Queued(std::make_unique<Typing>(std::move(typist), field_, end, delay_ms_),
                      "--type");
    }

  private:
    CLI::Option *type_ = nullptr;  // until Check: the app is gone by Make
    CLI::Option *delay_option_ = nullptr;
    bool asked_ = false;
    std::string field_;
    std::string end_ = "enter";
    std::string delay_ = "0";
    std::chrono::milliseconds delay_ms_{0};
};

}  // namespace

std::unique_ptr<OutputSetup> TypistSetup(CLI::App *app, const Common &common) {
    return std::make_unique<TypistSetupImpl>(app, common);
}

}  // namespace zelvik

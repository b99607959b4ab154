// --serve [ADDR:]PORT: the local bridge, through which a web application
// open in the desk's browser takes each card, and only the pages that
// --allow-origin names may (bridge_rules.h). Each event of the watch goes
// to every open stream; the watch never waits for a client.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "tools/bridge_page.h"
#include "tools/bridge_rules.h"
#include "tools/bridge_server.h"
#include "tools/card_record.h"
#include "tools/console.h"
#include "tools/output.h"
#include "tools/read_words.h"
#include "tools/reader_handle.h"
#include "tools/reader_record.h"
#include "tools/status.h"

namespace zelvik {

namespace {

// The handle that /readers lists: opened at the start where it can be, else
// at the first /readers that finds the readers there (a bridge started at
// login before the reader is plugged in). The server's thread alone uses
// it while the server runs.
struct ReadersHandle {
    ReaderChoice choice;
    PreadcardReader *reader = nullptr;
};

class Bridge : public Output {
  public:
    Bridge(std::shared_ptr<ReadersHandle> handle, std::unique_ptr<BridgeServer> server)
        : handle_(std::move(handle)), server_(std::move(server)) {}
    ~Bridge() override { End(); }

    bool Take(const WatchEvent &event) override {
        if (server_) {
            server_->Publish(event);
        }
        return true;
    }
    void End() override {
        server_.reset();  // its thread joined: the handle is this thread's now
        if (handle_->reader != nullptr) {
            PreadcardClose(handle_->reader);
            handle_->reader = nullptr;
        }
    }

  private:
    std::shared_ptr<ReadersHandle> handle_;
    std::unique_ptr<BridgeServer> server_;
};

// /readers: the list on a handle of the bridge's own, as --list-readers -f
// json gives it; where it cannot be listed (the service gone), false and
// {"error": ...} with --list-readers' words.
bool ReadersJson(ReadersHandle *handle, std::string *body) {
    int32_t port = 0;
    if (handle->reader == nullptr &&
        PreadcardOpen(handle->choice.Setting(), &handle->reader, &port) == 0) {
        *body = nlohmann::json{{"error",
                                "the readers could not be listed: the port did not "
                                "open: " +
                                    std::to_string(port) + " (" + PreadcardPortText(port) + ")"}}
                    .dump() +
                "\n";
        return false;
    }
    std::vector<PreadcardReaderEntry> entries;
    int32_t reason = PREADCARD_REASON_NONE;
    if (!ListReaders(handle->reader, &entries, &reason)) {
        *body =
            nlohmann::json{{"error", "the readers could not be listed: " + ReasonWords(reason, 0)}}
                .dump() +
            "\n";
        return false;
    }
    body->clear();
    for (const PreadcardReaderEntry &entry : entries) {
        *body += FormatReader(RecordFormat::kJson,
                              {entry.name, entry.setting, entry.backend, entry.state});
    }
    return true;
}

class BridgeSetupImpl : public OutputSetup {
  public:
    BridgeSetupImpl(CLI::App *app, const Common &common) : common_(common) {
        serve_ = app->add_option("--serve", listen_,
                                 "with --watch: serve each event to the pages of this desk's "
                                 "browser that --allow-origin names, on 127.0.0.1, ::1 or "
                                 "localhost (127.0.0.1 by default)")
                     ->type_name("[ADDR:]PORT")
                     ->needs(common.watch);
        app->add_option("--allow-origin", origins_,
                        "with --serve: a page's origin that may use the bridge, "
                        "scheme://host[:port]; again for more")
            ->type_name("ORIGIN")
            ->needs(serve_);
    }

    std::string Check() override {
        asked_ = serve_->count() > 0;
        if (!asked_) {
            return "";
        }
        if (const std::string wrong = ParseListen(listen_, &settings_.address); !wrong.empty()) {
            return "--serve: " + wrong;
        }
        for (const std::string &origin : origins_) {
            if (const std::string wrong = CheckOrigin(origin); !wrong.empty()) {
                return "--allow-origin: " + wrong;
            }
            settings_.rules.origins.insert(NormalOrigin(origin));
        }
        settings_.rules.port = settings_.address.port;
        return "";
    }

    std::unique_ptr<Output> Make(int *status) override {
        if (!asked_) {
            return nullptr;
        }
        auto handle = std::make_shared<ReadersHandle>();
        handle->choice = *common_.reader;
        int32_t port = 0;
        if (PreadcardOpen(handle->choice.Setting(), &handle->reader, &port) == 0 &&
            port == PREADCARD_NO_BACKEND) {
            *status = OpenFailed(handle->choice, port);  // a usage error, not a reader away
            return nullptr;
        }
        settings_.readers = [handle](std::string *body) { return ReadersJson(handle.get(), body); };
        settings_.page = BridgePage(kNumberFields);
        settings_.script = BridgeScript();
        std::string why;
        std::unique_ptr<BridgeServer> server = StartBridge(settings_, &why);
        if (!server) {
            PreadcardClose(handle->reader);
            Say("preadcard-read: --serve: " + why);
            *status = kServeFailed;
            return nullptr;
        }
        std::string origins;
        for (const std::string &origin : settings_.rules.origins) {
            origins += (origins.empty() ? "" : ", ") + origin;
            if (PlainRemoteOrigin(origin)) {
                Say("preadcard-read: --allow-origin " + origin +
                    ": plain http from another machine: anyone on its way can change its page "
                    "and read the cards; use https");
            }
        }
        const ListenAddress &at = settings_.address;
        Say("preadcard-read: --serve: the bridge listens on http://" +
            (at.host == "::1" ? "[::1]" : at.host) + ":" + std::to_string(at.port) +
            " for its own page" + (origins.empty() ? "" : " and " + origins));
        return std::make_unique<Bridge>(handle, std::move(server));
    }

  private:
    const Common &common_;
    CLI::Option *serve_ = nullptr;  // until Check: the app is gone by Make
    bool asked_ = false;
    std::string listen_;
    std::vector<std::string> origins_;
    BridgeSettings settings_;
};

}  // namespace

std::unique_ptr<OutputSetup> BridgeSetup(CLI::App *app, const Common &common) {
    return std::make_unique<BridgeSetupImpl>(app, common);
}

}  // namespace zelvik

// --post URL: every event POSTed as its JSON object to an HTTP server,
// from the spool, in order: an event leaves the spool when the server has
// answered 2xx, and is tried again (1 s, doubling up to 60 s, or as its
// Retry-After asks) until then. A 4xx other than 408 and 429 is the
// server's last word on that event: it is set aside in the spool's
// refused/, and the road goes on with the next. With --post-secret-file
// each body is signed, as webhook senders do.
#include <curl/curl.h>

#include <chrono>

#include <CLI/CLI.hpp>

#include "tools/console.h"
#include "tools/delivery.h"
#include "tools/output.h"
#include "tools/secret_file.h"
#include "tools/signature.h"
#include "tools/spool.h"
#include "tools/status.h"
#include "tools/threads.h"

namespace zelvik {

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kRequestSeconds = 30;
const char kSignatureHeader[] = "X-Zelvik-Signature: sha256=";

// What the server said to one event.
struct Answer {
    enum Kind { kTaken, kRetry, kRefused } kind = kRetry;
    long status = 0;                    // the HTTP status, 0 where none came
    std::chrono::milliseconds after{};  // its Retry-After, 0 where none
    std::string why;                    // for standard error
};

// A 4xx is the client's fault, and the same body gets the same answer:
// but for 408 (the server timed out) and 429 (too many requests).
bool Final(long status) {
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

struct PostPlan {
    std::string url;
    std::string secret;  // "" for unsigned bodies
};

class PostRoad : public Output {
  public:
    PostRoad(PostPlan plan, std::shared_ptr<Spool> spool)
        : plan_(std::move(plan)),
          spool_(std::move(spool)),
          outage_("--post: the server " + plan_.url),
          consumer_(spool_->Join("post", [this] { Wake(); })),
          thread_(this) {}
    ~PostRoad() override { End(); }

    bool Take(const WatchEvent &event) override {
        spool_->Keep(event);
        return true;
    }

    void End() override {
        {
            std::lock_guard<Lock> hold(lock_);
            if (ending_) {
                return;
            }
            ending_ = true;
            changed_.Notify();
        }
        thread_.Join();
    }

    // The road's thread: each event in turn, until the server takes it.
    void Run() {
        CURL *curl = curl_easy_init();
        SpoolEntry entry;
        while (!Ending()) {
            if (curl != nullptr && spool_->Next(spool_->Place(consumer_), &entry)) {
                const Answer answer = Post(curl, entry.payload);
                if (answer.kind != Answer::kRetry) {
                    outage_.Back();
                    backoff_.Reset();
                    if (answer.kind == Answer::kRefused) {
                        SetAside(entry, answer);
                    }
                    spool_->Delivered(consumer_, entry.through);
                    continue;
                }
                if (Ending()) {
                    break;
                }
                outage_.Away(answer.why);
                // A new event does not cut it short; the server's Retry-After
                // stands where it asks for longer, up to the backoff's most.
                const std::chrono::milliseconds wait = backoff_.Next();
                Pause(std::min(std::max(wait, answer.after), Backoff::kMost), false);
                continue;
            }
            Pause(std::chrono::milliseconds(1000), true);
        }
        curl_easy_cleanup(curl);
    }

  private:
    // What the server answered to `body`.
    Answer Post(CURL *curl, const std::string &body) {
        curl_easy_reset(curl);
        char error[CURL_ERROR_SIZE] = "";
        curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
        if (!plan_.secret.empty()) {
            headers = curl_slist_append(
                headers, (kSignatureHeader + HmacSha256Hex(plan_.secret, body)).c_str());
        }
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
        curl_easy_setopt(curl, CURLOPT_URL, plan_.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "preadcard-read");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestSeconds);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        const CURLcode rc = curl_easy_perform(curl);
        curl_slist_free_all(headers);
        Answer answer;
        if (rc != CURLE_OK) {
            answer.why = error[0] ? error : curl_easy_strerror(rc);
            return answer;
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_off_t retry_after = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK &&
            retry_after > 0 && (answer.status == 429 || answer.status == 503)) {
            answer.after = std::chrono::milliseconds(
                std::min<curl_off_t>(retry_after, Backoff::kMost.count() / 1000) * 1000);
        }
        answer.why = "it answered " + std::to_string(answer.status);
        answer.kind = answer.status >= 200 && answer.status <= 299 ? Answer::kTaken
                      : Final(answer.status)                       ? Answer::kRefused
                                                                   : Answer::kRetry;
        return answer;
    }

    // An event that the server will never take: kept aside, said once.
    void SetAside(const SpoolEntry &entry, const Answer &answer) {
        std::string path, why;
        const std::string said = "preadcard-read: --post: the server " + plan_.url +
                                 " refused event " + std::to_string(entry.id) + " for good (" +
                                 answer.why + ")";
        if (spool_->SetAside(entry, "post", answer.why, &path, &why)) {
            Say(said + "; it is kept in " + path + ", and the next is sent");
        } else {
            Say(said + ", and it could not be kept aside (" + why + "); the next is sent");
        }
    }

    static size_t Discard(char *, size_t size, size_t count, void *) { return size * count; }
    // Ends a request under way once the program ends.
    static int Progress(void *road, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<PostRoad *>(road)->Ending() ? 1 : 0;
    }

    void Wake() {
        std::lock_guard<Lock> hold(lock_);
        woken_ = true;
        changed_.Notify();
    }
    // For `wait`, or until the end; until a new event too where `wakeable`.
    void Pause(std::chrono::milliseconds wait, bool wakeable) {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::lock_guard<Lock> hold(lock_);
        while (!ending_ && !(wakeable && woken_) && std::chrono::steady_clock::now() < until) {
            changed_.WaitFor(&lock_, std::chrono::ceil<std::chrono::milliseconds>(
                                         until - std::chrono::steady_clock::now()));
        }
        woken_ = false;
    }
    bool Ending() {
        std::lock_guard<Lock> hold(lock_);
        return ending_;
    }

    const PostPlan plan_;
    std::shared_ptr<Spool> spool_;
    Outage outage_;
    Backoff backoff_;
    const int consumer_;
    Lock lock_;
    Signal changed_;
    bool ending_ = false;  // under lock_
    bool woken_ = false;
    Thread thread_;  // last: it starts once the rest is made
};

class PostSetupImpl : public OutputSetup {
  public:
    PostSetupImpl(CLI::App *app, const Common &common) : common_(common) {
        post_ = app->add_option("--post", plan_.url,
                                "with --watch: POST every event's JSON to URL (http or https), "
                                "kept in the spool until the server answers 2xx")
                    ->type_name("URL")
                    ->needs(common.watch);
        secret_ = app->add_option("--post-secret-file", secret_file_,
                                  "sign each body: X-Zelvik-Signature: sha256=HMAC-SHA256 of the "
                                  "body under FILE's content")
                      ->type_name("FILE")
                      ->needs(post_);
    }

    std::string Check() override {
        asked_ = post_->count() > 0;
        if (!asked_) {
            return "";
        }
        if (plan_.url.rfind("http://", 0) != 0 && plan_.url.rfind("https://", 0) != 0) {
            return "--post: URL is http://... or https://..., not \"" + plan_.url + "\"";
        }
        const size_t host = plan_.url.find("://") + 3;
        if (plan_.url.find('@') < plan_.url.find('/', host)) {
            return "--post: no user or password in the URL: it would stand in the process list";
        }
        if (secret_->count() > 0) {
            std::string why;
            if (!ReadSecretFile(secret_file_, &plan_.secret, &why)) {
                return "--post-secret-file: " + why;
            }
        }
        return "";
    }

    std::unique_ptr<Output> Make(int *status) override {
        if (!asked_) {
            return nullptr;
        }
        std::string why;
        std::shared_ptr<Spool> spool = SharedSpool(common_.spool, &why);
        if (!spool) {
            Say("preadcard-read: --post: the spool cannot be used: " + why);
            *status = kSpoolFailed;
            return nullptr;
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return std::make_unique<PostRoad>(plan_, std::move(spool));
    }

  private:
    const Common &common_;
    CLI::Option *post_ = nullptr;  // until Check: the app is gone by Make
    CLI::Option *secret_ = nullptr;
    bool asked_ = false;
    std::string secret_file_;
    PostPlan plan_;
};

}  // namespace

std::unique_ptr<OutputSetup> PostSetup(CLI::App *app, const Common &common) {
    return std::make_unique<PostSetupImpl>(app, common);
}

}  // namespace zelvik

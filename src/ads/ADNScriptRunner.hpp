#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Runs the downloaded ad script that builds the ad URL, where no web view is at hand. The script
// sees nothing of this program but one navigation channel (assigning to window.location or
// document.location, or location.assign/replace); every navigation it makes is handed back. It runs
// in a child process of its own under a memory cap and a time limit, so a hostile or broken script
// can neither read this process nor hold it up.
class ADNScriptRunner {
public:
    struct Result {
        std::vector<std::string> navigations;
        bool timedOut = false;
        bool failed = false; // the script threw, ran out of memory or could not be started
    };
    using Done = std::function<void(Result)>;

    virtual ~ADNScriptRunner() = default;
    // `done` runs on the main loop unless the runner is destroyed first.
    virtual void run(std::string script, std::string call, Done done) = 0;

    // The runner the ad loader uses: the embedded engine, unless a host replaced it (a desktop
    // host may run the script in a hidden web view instead).
    static std::unique_ptr<ADNScriptRunner> make();
    using Maker = std::function<std::unique_ptr<ADNScriptRunner>()>;
    static void setMaker(Maker maker);
};

// The embedded engine (duktape) in a forked child.
class ADNEmbeddedScriptRunner : public ADNScriptRunner {
public:
    static constexpr std::size_t kMemoryCap = 16u << 20;
    // Wall-clock bound; the child also gets one second of processor time.
    static constexpr std::chrono::seconds kTimeLimit{10};

    ~ADNEmbeddedScriptRunner() override;
    void run(std::string script, std::string call, Done done) override;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Text put inside an HTML script element: "</" and U+2028/U+2029 escaped so that it can neither
// close the element nor break a line inside a string.
std::string escapeForScriptElement(const std::string& text);

} // namespace vx

/*
 * Stands in for a host's editor frame on Linux. The view asks it for IRunLoop and registers
 * descriptor handlers and timers into its public vectors. The test then drives them with RunUntil
 * or RunFor. Each pass polls every registered descriptor for up to 5 ms and then fires each timer
 * whose interval has passed. Setting offerRunLoop to false hides IRunLoop from queryInterface, so
 * a view can also be tested with no run loop.
 */
#pragma once
// A host's editor frame for the VST 3 view tests: the frame the view is given
// and the host's Linux run loop behind it.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "framework/vst3/Vst3ViewAbi.h"

// The host's frame with its run loop: descriptors are polled and timers fired
// while the test runs the loop, as a host's user-interface thread does.
class TestFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override {
        // FUnknown and IPlugFrame both resolve to the IPlugFrame base. Each static_cast picks the
        // matching base subobject, since the two bases sit at different addresses in a TestFrame.
        if (Steinberg::FUnknown::iid.Matches(iid) || Steinberg::IPlugFrame::iid.Matches(iid)) {
            *obj = static_cast<Steinberg::IPlugFrame*>(this);
        } else if (Steinberg::Linux::IRunLoop::iid.Matches(iid) && offerRunLoop) {
            *obj = static_cast<Steinberg::Linux::IRunLoop*>(this);
        } else {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        return Steinberg::kResultOk;
    }
    // Fixed counts of 1 mean the frame is never deleted through release; the test owns it.
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    // Refuses every resize the view asks for.
    Steinberg::tresult resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override {
        // Duplicates are not checked, so one handler registered twice gets two entries, and
        // unregistering removes all of them.
        handlers.push_back({handler, fd});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override {
        std::erase_if(handlers, [&](const Handler& h) { return h.handler == handler; });
        return Steinberg::kResultOk;
    }
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval ms) override {
        // The interval counts from registration, so the first onTimer comes no sooner than ms
        // after this call.
        timers.push_back({handler, ms, std::chrono::steady_clock::now()});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        std::erase_if(timers, [&](const Timer& t) { return t.handler == handler; });
        return Steinberg::kResultOk;
    }

    // Runs the loop until `done` holds (bounded).
    bool RunUntil(const std::function<bool()>& done) {
        // The 10-second cap keeps a condition that never comes true from hanging the test; false
        // means the cap was reached.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            RunOnce();
        }
        return true;
    }
    void RunFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        // RunFor goes through RunUntil, so it is capped at 10 seconds too; with a time of 0 the
        // condition holds at once and no pass runs.
        RunUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval ms;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    bool offerRunLoop = true;

  private:
    void RunOnce() {
        std::vector<pollfd> fds;
        // fds is built in the order of handlers, so poll result i maps back to handlers[i].
        for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
        // The 5 ms timeout bounds each pass, so timers are still checked when no descriptor is
        // ready; with no handlers poll just waits out the timeout.
        poll(fds.data(), fds.size(), 5);
        for (size_t i = 0; i < fds.size() && i < handlers.size(); ++i)
            if (fds[i].revents & POLLIN) handlers[i].handler->onFDIsSet(handlers[i].fd);
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < timers.size(); ++i) {
            // Example: a 16 ms timer last fired at t=100 is skipped at t=110 and fires at t=116 or
            // later. last becomes the pass time, not last+ms, so a late firing is not made up.
            if (now - timers[i].last < std::chrono::milliseconds(timers[i].ms)) continue;
            timers[i].last = now;
            timers[i].handler->onTimer();
        }
    }
};

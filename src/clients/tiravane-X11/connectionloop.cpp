#include "connectionloop.h"

#include <iostream>
#include <memory>
#include <string>

#include "binding/lightlibrary.h"
#include "binding/lightoptions.h"
#include "flagmanagerX11.h"
#include "grabber-base.h"
#include "grabber-xgetimage.h"
#include "grabber-xrender.h"
#include "handlers.h"
#include "startup.h"
#include "timeutils.h"

namespace {

const int kConnectTimeoutUs = 5000000;
const int64_t kRetryWaitUs = 10000000;

void Say(const char* line) { std::cout << line << std::flush; }

// The grabber for the capture method.
std::unique_ptr<CGrabber> CreateGrabber(void* handle) {
  if (g_flagmanager.m_method == 0)
    return std::make_unique<CGrabberXGetImage>(handle, &g_stop, g_flagmanager.m_sync);
  return std::make_unique<CGrabberXRender>(handle, &g_stop, g_flagmanager.m_sync);
}

// The client handle of one connection attempt, destroyed on every way out of the pass.
class CClientHandle {
 public:
  CClientHandle() : m_handle(tiravane_init()) {}
  ~CClientHandle() { tiravane_destroy(m_handle); }
  CClientHandle(const CClientHandle&) = delete;
  CClientHandle& operator=(const CClientHandle&) = delete;

  void* Get() const { return m_handle; }

 private:
  void* m_handle;
};

enum class PassResult {
  kRetryLater,  // refused, or no frame taken: wait before the next attempt
  kReconnect,   // the grabber stopped: connect again at once unless a stop was requested
  kFatal,       // end the program with status 1
};

// One connection: connect, apply the options, grab until the grabber stops. The grabber is
// declared after the handle, so it is destroyed first.
PassResult RunPass() {
  CClientHandle client;
  Say("Connecting to tiravaned\n");

  if (!tiravane_connect(client.Get(), g_flagmanager.m_address, g_flagmanager.m_port,
                        kConnectTimeoutUs) ||
      !tiravane_setpriority(client.Get(), g_flagmanager.m_priority)) {
    PrintError(LightError(client.Get()));
    Say("Waiting 10 seconds before trying again\n");
    return PassResult::kRetryLater;
  }
  Say("Connection to tiravaned opened\n");

  try {
    ApplyLightOptions(g_flagmanager, client.Get());
  } catch (const std::string& error) {
    PrintError(error);
    return PassResult::kFatal;
  }

  std::unique_ptr<CGrabber> grabber = CreateGrabber(client.Get());
  grabber->SetGridSize(g_flagmanager.m_pixels);
  grabber->SetInterval(g_flagmanager.m_interval);
  if (g_flagmanager.m_debug) grabber->SetDebug(g_flagmanager.m_debugdisplay);

  if (!grabber->Setup() || !grabber->Run()) {
    PrintError(grabber->GetError());
    return PassResult::kFatal;
  }
  if (grabber->GetError().empty()) return PassResult::kReconnect;
  PrintError(grabber->GetError());
  // A connection that broke after frames went through is made again at once. One whose very
  // first frame failed (a daemon that takes the connection but refuses the colours) would fail
  // the same way at once: wait as after a refused connect instead of reconnecting in a tight loop.
  if (grabber->SentAFrame()) return PassResult::kReconnect;
  Say("Waiting 10 seconds before trying again\n");
  return PassResult::kRetryLater;
}

}  // namespace

int RunConnectionLoop() {
  while (!g_stop) {
    const PassResult result = RunPass();
    if (result == PassResult::kFatal) return 1;
    // The handle is gone by now. A signal cuts the wait short, and the sleep looks at the stop
    // flag before each slice, so a stop that came just before it is not slept through.
    if (result == PassResult::kRetryLater) InterruptibleSleep(kRetryWaitUs, &g_stop);
  }
  Say("Exiting\n");
  return 0;
}

#include "support/module_context.h"

namespace tgz {
namespace {

// The run-time initialisation of this global runs at process attach, before DllMain:
// it reads the system version and creates the adapter lock; its destructor, at process
// detach, deletes the lock (support/module_lock.h).
struct ContextOwner {
  ModuleContext ctx;
  ContextOwner() {
    ctx.osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(&ctx.osVersion)) ctx.osVersion = OSVERSIONINFOA{};
    ctx.windows9x = ctx.osVersion.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  }
};

ContextOwner g_owner;
static_assert(sizeof(OSVERSIONINFOA) == 148);

}  // namespace

ModuleContext& Context() { return g_owner.ctx; }

}  // namespace tgz
